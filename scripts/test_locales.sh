#!/usr/bin/env bash
# Generates the locales the tests show server text in, where they are missing:
# three Cyrillic consoles of one byte a character and ISO-8859-1, and a
# Russian UTF-8 locale, from which Wine takes a Russian Windows. Needs the
# locales package (scripts/install_deps.sh); writes the system's locale archive.
set -euo pipefail

# name input charmap
wanted=(
  "ru_RU.KOI8-R ru_RU KOI8-R"
  "ru_RU.CP1251 ru_RU CP1251"
  "ru_RU.CP866 ru_RU IBM866"
  "en_US.ISO-8859-1 en_US ISO-8859-1"
  "ru_RU.UTF-8 ru_RU UTF-8"
)

sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)
for entry in "${wanted[@]}"; do
  read -r name input charmap <<<"$entry"
  # A locale is there when the C library can switch to it.
  if LC_ALL="$name" locale charmap 2>/dev/null | grep -qx "$charmap"; then continue; fi
  echo "generating the locale $name"
  # localedef warns about characters a charmap lacks (status 1); -c makes the
  # locale all the same, and the check after it tells whether it is usable.
  "${sudo[@]}" localedef -c -i "$input" -f "$charmap" "$name" || [ $? -eq 1 ]
  if ! LC_ALL="$name" locale charmap 2>/dev/null | grep -qx "$charmap"; then
    echo "the locale $name could not be made" >&2
    exit 1
  fi
done
