# bash completion for velmpacket                               -*- shell-script -*-

_velmpacket() {
  local cur prev words cword
  _init_completion || return

  case $prev in
    --sqlite)
      _filedir
      return
      ;;
    --table | --max-memory)
      return
      ;;
  esac
  case $cur in
    -*)
      COMPREPLY=($(compgen -W '--json --sqlite --table --max-memory -h --help --version -' -- "$cur"))
      return
      ;;
  esac
  # Packet files are XML; the harvest may have any name, so all files are offered.
  _filedir
} &&
  complete -F _velmpacket velmpacket
