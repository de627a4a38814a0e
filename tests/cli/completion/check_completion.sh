#!/usr/bin/env bash
# Loads kelvaro-batch's completion in bash, zsh and fish from a share folder
# laid out as the package installs it, each the way its shell finds it there,
# and asks each for "kelvaro-batch --recu" (and bash and fish for the value
# of --out). Exit 77 (a skip) when a shell is not installed.
#
#   check_completion.sh SHARE_DIR PROGRAM_DIR
set -euo pipefail
share=$(cd "$1" && pwd) programs=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/a-folder"
touch "$work/photo.jpg" "$work/notes.txt"
cd "$work"
missing=() failed=0

expect() {  # NAME EXPECTED ACTUAL
  if [[ $3 == "$2" ]]; then
    echo "ok: $1"
  else
    printf 'FAILED: %s\n  expected: %q\n  got:      %q\n' "$1" "$2" "$3"
    failed=1
  fi
}

# bash: bash-completion's loader, which looks in XDG_DATA_DIRS.
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  ask_bash() {  # the words of the line; the last is being completed
    XDG_DATA_DIRS=$share bash --norc --noprofile -c '
      source /usr/share/bash-completion/bash_completion
      __load_completion kelvaro-batch || exit 3
      f=$(complete -p kelvaro-batch | sed -n "s/.*-F \([^ ]*\).*/\1/p")
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      "$f" kelvaro-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      printf "%s\n" "${COMPREPLY[@]}" | sort' bash "$@"
  }
  expect "bash --recu" "--recursive" "$(ask_bash kelvaro-batch --recu)"
  expect "bash --out takes folders" "a-folder" "$(ask_bash kelvaro-batch --out '')"
  expect "bash --out=" "a-folder" "$(ask_bash kelvaro-batch --out = '')"
  expect "bash arguments are JPEG files and folders" $'a-folder\nphoto.jpg' "$(ask_bash kelvaro-batch -k '')"
else
  missing+=(bash-completion)
fi

# zsh: compinit over fpath, on a pseudo-terminal (zsh/zpty), pressing Tab.
if command -v zsh >/dev/null; then
  line=$(FPATH_DIR="$share/zsh/vendor-completions" timeout 30 zsh -f -c '
    zmodload zsh/zpty
    zpty z "zsh -f -i"
    zpty -w z "PS1=\"%% \"; fpath=(\$FPATH_DIR \$fpath); autoload -Uz compinit; compinit -u -D; print RE\"\"ADY"
    zpty -r z out "*READY*"
    zpty -w -n z "kelvaro-batch --recu"$'"'"'\t'"'"'
    sleep 1
    out=
    while zpty -rt z chunk; do out+=$chunk; done
    zpty -d z
    print -r -- "$out"' | tr -d '\r' | grep -ao 'kelvaro-batch --[a-z]*' | tail -n 1)
  expect "zsh --recu" "kelvaro-batch --recursive" "$line"
else
  missing+=(zsh)
fi

# fish: its vendor completions in XDG_DATA_DIRS, for a command on PATH.
if command -v fish >/dev/null; then
  ask_fish() {
    PATH=$programs:$PATH XDG_DATA_DIRS=$share fish -c "complete -C '$1'" | cut -f1 | sort
  }
  expect "fish --recu" "--recursive" "$(ask_fish 'kelvaro-batch --recu')"
  expect "fish --out takes folders" "a-folder/" "$(ask_fish 'kelvaro-batch --out ')"
else
  missing+=(fish)
fi

[[ $failed -eq 0 ]] || exit 1
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "skipped: not installed: ${missing[*]}"
  exit 77
fi
