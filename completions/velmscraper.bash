# bash completion for velmscraper                              -*- shell-script -*-

_velmscraper() {
  local cur prev words cword
  _init_completion -s || return

  # With -s, "--file=x" arrives as prev "--file" and cur "x".
  case $prev in
    -f | --file | --password-file | --cacert)
      _filedir
      return
      ;;
    -u | --user | -p | -e | --endpoint | --max-time | --connect-timeout | --idle-timeout | --retries | \
      --retry-max-time)
      # Free text: an account, a password, a URL, a count or a number of seconds.
      return
      ;;
  esac

  case $cur in
    -*)
      COMPREPLY=($(compgen -W '-u -p -f -e -q -h --user --file --endpoint --quiet
        --password-file --cacert --insecure --max-time --connect-timeout --idle-timeout
        --retries --retry-max-time --resume --help --version' -- "$cur"))
      return
      ;;
  esac
} &&
  complete -F _velmscraper velmscraper
