#!/usr/bin/env bash
# The package's name, metadata and file list, and a Depends line that names
# exactly the packages holding the libraries the binary needs.
#   deb_contents_test.sh PACKAGE_DIR VERSION SOURCE_DIR BUILD_DIR
source "$(dirname "$0")/common.sh"
out=$1
version=$2
source_dir=$3
build=$4
arch=$(dpkg --print-architecture)
deb="$out/sqlcon_${version}_${arch}.deb"
[ -f "$deb" ] || { fail "no $deb (found: $(ls "$out"))"; finish; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sqlcon ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Maintainer)" = "sqlcon developers <sqlcon@users.noreply.invalid>" ] ||
  fail "Maintainer: $(field Maintainer)"
grep -q 'MIT' <<<"$(field Description)" || fail "the description does not name the licence"

# Files with their modes and owners; directories are left to dpkg.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort >"$scratch/files"
cat >"$scratch/expected" <<LIST
-rw-r--r-- root/root ./usr/share/doc/sqlcon/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/sqlcon/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/sqlcon
-rw-r--r-- root/root ./usr/share/man/man1/sqlcon.1.gz
-rwxr-xr-x root/root ./usr/bin/sqlcon
LIST
sort -o "$scratch/expected" "$scratch/expected"
diff "$scratch/expected" "$scratch/files" >&2 || fail "the file list differs (expected < > packaged)"

dpkg-deb -x "$deb" "$scratch/root"
cmp -s "$scratch/root/usr/share/doc/sqlcon/copyright" "$source_dir/LICENSE" ||
  fail "the copyright file is not the LICENSE"
# Compressed as Debian wants it: the best compression, no name or time stamp
# in the gzip header (gzip -9n), so the package stays reproducible.
for pair in "usr/share/man/man1/sqlcon.1.gz $build/man/sqlcon.1" \
            "usr/share/doc/sqlcon/changelog.gz $source_dir/changelog"; do
  read -r packed original <<<"$pair"
  gzip -dc "$scratch/root/$packed" | cmp -s - "$original" || fail "$packed is not $original, compressed"
  gzip -9n --stdout "$original" | cmp -s - "$scratch/root/$packed" || fail "$packed is not packed with gzip -9n"
done
# The changelog's newest entry is this version.
gzip -dc "$scratch/root/usr/share/doc/sqlcon/changelog.gz" | head -1 | grep "^sqlcon ($version) " >/dev/null ||
  fail "the changelog's first entry is not $version"
binary="$scratch/root/usr/bin/sqlcon"
file "$binary" | grep 'ELF.*, stripped' >/dev/null || fail "the binary is not a stripped ELF: $(file "$binary")"
readelf -S "$binary" | grep '\.comment' >/dev/null && fail "the binary keeps its .comment section"

# The package that owns a library file, trying the names it may be known by
# on a merged-/usr system.
owner_of() {
  local path=$1 real candidate
  real=$(readlink -f "$path")
  for candidate in "$path" "${path#/usr}" "/usr$path" "$real" "${real#/usr}"; do
    if dpkg -S "$candidate" >"$scratch/owner" 2>/dev/null; then
      # "libfoo1:amd64: /path" (several owners are comma-separated)
      sed -n '1s/: .*//p' "$scratch/owner" | tr ',' '\n' | sed 's/^ *//; s/:.*//'
      return 0
    fi
  done
  return 1
}

mapfile -t needed < <(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ ${#needed[@]} -gt 0 ] || fail "readelf found no NEEDED library"
ldd "$binary" >"$scratch/ldd" 2>&1 || fail "ldd failed: $(cat "$scratch/ldd")"
: >"$scratch/owners"
for soname in "${needed[@]}"; do
  path=$(awk -v name="$soname" '$1 == name && $2 == "=>" { print $3 }' "$scratch/ldd")
  [ -n "$path" ] && [ "$path" != "not" ] || { fail "ldd does not resolve $soname"; continue; }
  owner_of "$path" >>"$scratch/owners" || fail "no package owns $path ($soname)"
done
sort -u -o "$scratch/owners" "$scratch/owners"

field Depends | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//' | sed '/^$/d' | sort -u >"$scratch/depends"
diff "$scratch/owners" "$scratch/depends" >&2 ||
  fail "Depends ($(field Depends)) does not match the packages of the NEEDED libraries (< needed > Depends)"
grep -- '-dev$' "$scratch/depends" >&2 && fail "Depends names a development package"

finish
