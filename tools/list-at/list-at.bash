# SPDX-License-Identifier: Apache-2.0
# bash completion for list-at

_list_at() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]:-}
  local option='' value
  # bash splits --opt=value into three words where COMP_WORDBREAKS holds
  # '=' (the default): --opt, = and value, and completes the last one alone.
  if [[ $cur == = ]]; then
    option=$prev value=''
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    option=${COMP_WORDS[COMP_CWORD-2]} value=$cur
  elif [[ $cur == --*=* ]]; then
    # One word: the replies carry the option again.
    option=${cur%%=*} value=${cur#*=}
    case $option in
      --input|--library) COMPREPLY=($(compgen -f -P "$option=" -- "$value")) ;;
    esac
    return 0
  fi
  if [[ -n $option ]]; then
    case $option in
      --input|--library) COMPREPLY=($(compgen -f -- "$value")) ;;
    esac
    return 0
  fi
  case $prev in
    --input|--library)
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0
      ;;
    --missing|--output-delimiter|--threads|-j)
      return 0
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--lines --stdin --input= --null -z --escapes -e
      --from-end --output-delimiter= --missing= --only-delimited -s
      --threads= -j --hex --library= --help -h --version' -- "$cur"))
    if [[ ${COMPREPLY[0]:-} == *= ]]; then compopt -o nospace 2>/dev/null; fi
    return 0
  fi
  local word
  for word in "${COMP_WORDS[@]}"; do
    if [[ $word == --lines ]]; then
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0
    fi
  done
}
complete -F _list_at list-at
