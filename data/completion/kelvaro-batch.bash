# bash completion for kelvaro-batch: options, and JPEG files and folders as
# arguments; --out takes a folder, --files-from a file.

_kelvaro_batch() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  # "--out=DIR" comes as three words: "--out", "=" and what follows.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == -* ]]; then
    local options="--rate --height --width --size --fit --prefix --out --recursive
      --files-from --null --skip-existing --shard --auto-orient --keep-going
      --filter --quality --icc --dry-run --jobs --memory-limit --help --version
      -r -0 -k -n -j -h"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  case $prev in
    --out)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --files-from)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      [[ -z $cur ]] && COMPREPLY+=(-)
      return ;;
    --filter)
      mapfile -t COMPREPLY < <(compgen -W "sample box lanczos3" -- "$cur")
      return ;;
    --icc)
      mapfile -t COMPREPLY < <(compgen -W "drop keep srgb" -- "$cur")
      return ;;
    --rate|--height|--width|--size|--fit|--prefix|--shard|--quality|--jobs|-j|--memory-limit)
      COMPREPLY=()
      return ;;
  esac
  # Folders, and the files a folder would stand for: *.jpg and *.jpeg.
  compopt -o filenames 2>/dev/null
  local name
  COMPREPLY=()
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
    else
      local lower=${name,,}
      [[ $lower == *.jpg || $lower == *.jpeg ]] && COMPREPLY+=("$name")
    fi
  done < <(compgen -f -- "$cur")
}

complete -F _kelvaro_batch kelvaro-batch
