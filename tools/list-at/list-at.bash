# SPDX-License-Identifier: Apache-2.0
# bash completion for list-at

_list_at() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --input|--library)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --missing|--output-delimiter)
      return
      ;;
  esac
  if [[ $cur == --*=* ]]; then
    local option=${cur%%=*} value=${cur#*=}
    case $option in
      --input|--library) COMPREPLY=($(compgen -f -P "$option=" -- "$value")) ;;
    esac
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--lines --stdin --input= --null -z --escapes -e
      --from-end --output-delimiter= --missing= --hex --library= --help -h
      --version' -- "$cur"))
    if [[ ${COMPREPLY[0]:-} == *= ]]; then compopt -o nospace 2>/dev/null; fi
    return 0
  fi
  local word
  for word in "${COMP_WORDS[@]}"; do
    if [[ $word == --lines ]]; then
      COMPREPLY=($(compgen -f -- "$cur"))
      return
    fi
  done
}
complete -F _list_at list-at
