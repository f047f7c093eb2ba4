#!/usr/bin/env bash
# A throwaway MariaDB server in a folder of its own, on 127.0.0.1.
#   mariadb_sandbox.sh start DIR [extra mariadbd options...]   creates DIR/data on first use,
#       starts the server, and writes DIR/port, DIR/pid and DIR/socket
#   mariadb_sandbox.sh stop DIR                                ends the server by its pid,
#       after checking that the pid is still that server's
# A chosen free port that another program takes first is replaced by another.
# The server reads no option file; root has no password.
#
# TLS mode: with SANDBOX_TLS=on the server offers TLS with a certificate for
# 127.0.0.1 and localhost; with SANDBOX_TLS=wrong-name, with one for
# wrong.example only. Both are signed by a private CA made on first use:
#   DIR/tls/ca.pem                          the CA certificate clients trust
#   DIR/tls/server-cert.pem, server-key.pem for 127.0.0.1 and localhost
#   DIR/tls/wrong-cert.pem, wrong-key.pem   for wrong.example
#   DIR/tls/crl.pem                         the CA's revocation list: wrong-cert.pem revoked
set -euo pipefail

cmd=${1:?usage: mariadb_sandbox.sh start|stop DIR}
dir=${2:?usage: mariadb_sandbox.sh start|stop DIR}
shift 2

# Makes the CA and both server certificates in $1 unless they are there.
make_certificates() {
  local tls=$1
  [ -f "$tls/crl.pem" ] && return 0
  mkdir -p "$tls"
  (
    cd "$tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 7 \
      -subj "/CN=sqlcon test CA" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" -keyout ca-key.pem -out ca.pem
    for name in server wrong; do
      if [ "$name" = server ]; then
        subject=/CN=127.0.0.1 names=IP:127.0.0.1,DNS:localhost
      else
        subject=/CN=wrong.example names=DNS:wrong.example
      fi
      openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "$subject" \
        -keyout "$name-key.pem" -out "$name.csr"
      printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
        "$names" >"$name.ext"
      openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 7 \
        -extfile "$name.ext" -out "$name-cert.pem"
    done
    mkdir -p ca-db
    : >ca-db/index.txt
    echo 01 >ca-db/crlnumber
    printf '[ca]\ndefault_ca=sandbox\n[sandbox]\ndatabase=ca-db/index.txt\ncrlnumber=ca-db/crlnumber\ndefault_md=sha256\ndefault_crl_days=7\n' >ca-db/ca.cnf
    openssl ca -config ca-db/ca.cnf -keyfile ca-key.pem -cert ca.pem -revoke wrong-cert.pem
    openssl ca -config ca-db/ca.cnf -keyfile ca-key.pem -cert ca.pem -gencrl -out crl.pem
  ) >"$tls/openssl.log" 2>&1 || { cat "$tls/openssl.log" >&2; exit 1; }
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

as_user=()
[ "$(id -u)" = 0 ] && as_user=(--user=root)

case "$cmd" in
start)
  mkdir -p "$dir/tmp"
  dir=$(cd "$dir" && pwd)
  # A temporary folder of its own: servers set up side by side in one /tmp
  # clash on their temporary table files, and the set-up fails now and then.
  export TMPDIR="$dir/tmp"
  if [ ! -d "$dir/data/mysql" ]; then
    mariadb-install-db --no-defaults "${as_user[@]}" --datadir="$dir/data" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
      { cat "$dir/install.log" >&2; exit 1; }
  fi
  tls_options=()
  case "${SANDBOX_TLS:-}" in
  "") ;;
  on | wrong-name)
    make_certificates "$dir/tls"
    cert=server
    [ "$SANDBOX_TLS" = wrong-name ] && cert=wrong
    tls_options=(--ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/$cert-cert.pem"
                 --ssl-key="$dir/tls/$cert-key.pem")
    ;;
  *)
    echo "SANDBOX_TLS must be on or wrong-name" >&2
    exit 2
    ;;
  esac
  # A free port can be taken by another program before the server binds it;
  # then another is tried. A port given by SANDBOX_PORT is used or fails.
  for attempt in 1 2 3 4 5; do
    port=${SANDBOX_PORT:-$(free_port)}
    : >"$dir/error.log"
    mariadbd --no-defaults "${as_user[@]}" --datadir="$dir/data" --bind-address=127.0.0.1 \
      --port="$port" --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" \
      --skip-name-resolve --log-error="$dir/error.log" --innodb-buffer-pool-size=256M \
      --max-allowed-packet=64M ${tls_options[@]+"${tls_options[@]}"} "$@" >/dev/null 2>&1 &
    pid=$!
    echo "$port" >"$dir/port"
    echo "$pid" >"$dir/pid"
    echo "$dir/mysqld.sock" >"$dir/socket"
    for _ in $(seq 1 300); do
      if mariadb-admin --no-defaults --protocol=socket --socket="$dir/mysqld.sock" -uroot \
        ping >/dev/null 2>&1; then
        exit 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then
        rm -f "$dir/pid"
        if [ -z "${SANDBOX_PORT:-}" ] && grep -q 'Address already in use' "$dir/error.log"; then
          continue 2
        fi
        echo "mariadbd did not start:" >&2
        tail -n 30 "$dir/error.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    rm -f "$dir/pid"
    echo "mariadbd did not answer in 30 s" >&2
    exit 1
  done
  echo "mariadbd found no free port in 5 attempts" >&2
  exit 1
  ;;
stop)
  [ -f "$dir/pid" ] || exit 0
  dir=$(cd "$dir" && pwd)
  pid=$(cat "$dir/pid")
  # Only the server of this folder is ended: a pid left over from an earlier
  # run may belong to another process by now.
  if ! tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "--datadir=$dir/data"; then
    [ -e "/proc/$pid" ] && echo "pid $pid is not the server of $dir; left alone" >&2
    rm -f "$dir/pid"
    exit 0
  fi
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/pid"
  ;;
*)
  echo "usage: mariadb_sandbox.sh start|stop DIR" >&2
  exit 2
  ;;
esac
