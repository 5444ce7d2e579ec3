#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own or beside it, a Qt header below the
# window layer, or an operating-system header outside platform/. Layers, lowest first:
#   platform (1)  base (2)  engine (3)  net maint (4, side by side: neither includes the other)  app (5)  gui (6)
# include/tessarin is the public printer library interface and includes nothing of the project;
# virtualprinter/ builds on it and on layers 1-2; tools/ on layers 1-3; setup/ on layers 1-2.
# Tests and benchmarks may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {  # folder -> layer number, or a name for the folders beside the layers
  case $1 in
    platform) echo 1 ;; base) echo 2 ;; engine) echo 3 ;; net) echo 4n ;; maint) echo 4m ;; app) echo 5 ;;
    gui) echo 6 ;;
    include/tessarin | tessarin) echo public ;; virtualprinter) echo driver ;; tools) echo tools ;;
    setup) echo setup ;; *) echo unknown ;;
  esac
}

allowed() {  # rank of the includer, rank of the included -> success when the include is allowed
  local from=$1 to=$2
  [ "$from" = "$to" ] && return 0
  case $from in
    public) return 1 ;;
    driver) [[ $to == public || $to == 1 || $to == 2 ]] ;;
    tools) [[ $to == public || $to == 1 || $to == 2 || $to == 3 || $to == 4n || $to == 4m ]] ;;
    setup) [[ $to == 1 || $to == 2 ]] ;;
    [1-6]*) [[ $to == public ]] || { [[ $to =~ ^[1-6] ]] && [ "${to:0:1}" -lt "${from:0:1}" ]; } ;;
    *) return 1 ;;
  esac
}

os_headers='^(sys/|unistd\.h|fcntl\.h|poll\.h|dlfcn\.h|netinet/|arpa/|signal\.h|iconv\.h|dirent\.h|pwd\.h|grp\.h|termios\.h|spawn\.h|netdb\.h|net/|linux/|pthread\.h|sched\.h|semaphore\.h|syslog\.h|errno\.h|systemd/|windows\.h|winsock2\.h|ws2tcpip\.h|winioctl\.h|io\.h|process\.h|direct\.h|shlobj\.h|shellapi\.h)'

failures=0
fail() { echo "layer check: $*" >&2; failures=$((failures + 1)); }

while IFS= read -r file; do
  dir=${file%/*}
  top=${file%%/*}
  [ "$top" = include ] && top=include/tessarin
  from=$(rank "$top")
  [ "$from" = unknown ] && continue
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [[ $header =~ ^Q[A-Za-z]*$ || $header =~ ^Qt[A-Za-z]*/ ]] && [ "$from" != 6 ]; then
        fail "$file:$number: Qt header <$header> below the window layer"
      fi
      if [[ $header =~ $os_headers ]] && [ "$from" != 1 ]; then
        fail "$file:$number: operating-system header <$header> outside platform/"
      fi
    elif [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header=${BASH_REMATCH[1]}
      if [[ $header == */* ]]; then
        target=${header%%/*}
      elif [ -e "$dir/$header" ] || [[ $header == *.moc ]]; then
        continue  # beside the includer: its own layer
      else
        fail "$file:$number: \"$header\" is neither beside the file nor named from the root"
        continue
      fi
      to=$(rank "$target")
      if [ "$to" = unknown ]; then
        fail "$file:$number: \"$header\" is in no layer"
      elif ! allowed "$from" "$to"; then
        fail "$file:$number: \"$header\" (layer $to) is above or beside $top (layer $from)"
      fi
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.c' | grep -vE '^(tests|bench)/')

if [ "$failures" -gt 0 ]; then
  echo "layer check: $failures include(s) break the layer order" >&2
  exit 1
fi
echo "layer check: every include follows the layer order"
