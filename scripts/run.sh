#!/usr/bin/env bash
# Harvests the bundled demo report service into reports.xml: installs missing
# packages, builds the two programs in build/, starts tools/report-service on
# 127.0.0.1 (port 8731, or a free port when that one is taken), runs
# velmscraper with the demo account, stops the service again (also when
# something fails) and shows how to turn the file into CSV.
set -euo pipefail

cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

readonly endpoint_path="/vuDerEVO.EXE/soap/ICDSReportPublicInterface"
workdir="$(mktemp -d)"
service_pid=""
service_port=""

stop_service() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill "$service_pid"
    wait "$service_pid" 2>/dev/null || true
  fi
  service_pid=""
}
trap 'stop_service; rm -rf "$workdir"' EXIT

# Starts the service on port $1 and sets service_port, or leaves it empty
# when the service could not listen there.
start_service() {
  service_port=""
  python3 tools/report-service/report_service.py --port "$1" \
    >"$workdir/service.out" 2>"$workdir/service.err" &
  service_pid=$!
  for _ in $(seq 1 300); do
    service_port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$workdir/service.out")"
    [ -n "$service_port" ] && return 0
    if ! kill -0 "$service_pid" 2>/dev/null; then
      wait "$service_pid" 2>/dev/null || true
      service_pid=""
      return 0
    fi
    sleep 0.1
  done
  echo "run.sh: the report service did not start in time" >&2
  exit 1
}

echo "==== installing what is missing, building (build/) ===="
scripts/install-deps.sh
# Configured exactly as scripts/test.sh configures build/, so neither script
# rebuilds the objects the other one compiled.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_TESTS=ON -DVELM_WERROR=ON
cmake --build build -j"$(nproc)" --target velmscraper velmpacket

echo
echo "==== starting the bundled report service ===="
endpoint_option=()
start_service 8731
if [ -z "$service_port" ]; then
  echo "port 8731 is taken; using a free port instead"
  start_service 0
  if [ -z "$service_port" ]; then
    echo "run.sh: the report service did not start:" >&2
    cat "$workdir/service.err" >&2
    exit 1
  fi
  endpoint_option=(-e "http://127.0.0.1:${service_port}${endpoint_path}")
fi
echo "listening on 127.0.0.1:${service_port}"

echo
echo "==== harvesting: build/velmscraper -u demo -p demo -f reports.xml${endpoint_option[*]:+ ${endpoint_option[*]}} ===="
# The service is local: no proxy between the two.
export no_proxy="127.0.0.1,localhost${no_proxy:+,${no_proxy}}" NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,${NO_PROXY}}"
status=0
build/velmscraper -u demo -p demo -f reports.xml "${endpoint_option[@]}" || status=$?
stop_service
if [ "$status" -ne 0 ]; then
  echo "run.sh: velmscraper failed (exit status ${status})" >&2
  exit "$status"
fi

echo
echo "==== done ===="
reports="$(build/velmpacket --json reports.xml | wc -l)"
echo "reports.xml: ${reports} reports, $(wc -c <reports.xml) bytes"
echo "Convert it to CSV with:"
echo "    build/velmpacket reports.xml > reports.csv"
