# SPDX-License-Identifier: Apache-2.0
# gnuplot -e "datadir='bench/results'" bench/plot.gp
set terminal pngcairo size 1100,450 font ",10"
set output datadir."/throughput.png"
set multiplot layout 1,2 title "list\\_at, one-byte delimiter, last element selected"
set logscale x 2
set xlabel "element length (bytes)"
set ylabel "GB/s"
set key bottom right
set grid
do for [size in "1MiB 64MiB"] {
  set title sprintf("%s list", size)
  plot datadir."/select_".size.".dat" using 1:2 with linespoints lw 2 title "list\\_at", \
       "" using 1:3 with linespoints title "plain walk", \
       "" using 1:4 with linespoints title "split then index", \
       "" using 1:5 with lines dt 2 lw 2 title "memchr pass (ceiling)"
}
unset multiplot
