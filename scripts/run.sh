#!/usr/bin/env bash
# Installs what is missing, builds and starts the till. Extra arguments go to the till
# (for example --edge, or --customer-display <cart id>).
#
# When no cloud is configured, the till talks to the sample cloud: a sample restaurant served on
# 127.0.0.1 (a free port) by build/tools/sample_cloud/corvane-sample-cloud, started here, pointed
# at through CORVANE_TENANT_URL_TEMPLATE and CORVANE_CENTRAL_URL, and stopped when the till exits.
# A cloud is configured by `--cloud '<tenant API root template>'` (or --cloud=...), by
# CORVANE_TENANT_URL_TEMPLATE in the environment, or by a build whose CORVANE_TENANT_URL_TEMPLATE
# setting differs from the built-in one.
#
# With --edge and the sample cloud, the edge server serves the sample's first branch: its
# application-support folder is build/sample-edge-data (so a real edge's files are never touched,
# and its identity and pairings stay from run to run), where branch.json is written from what
# the sample cloud prints.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash scripts/run.sh [--cloud '<https://{tenant}.example.com/api/v1>'] [till arguments]" >&2
  exit 2
}

cloud=""
till_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cloud) [ $# -ge 2 ] && [ -n "$2" ] || usage; cloud="$2"; shift 2 ;;
    --cloud=*) cloud="${1#--cloud=}"; [ -n "$cloud" ] || usage; shift ;;
    *) till_args+=("$1"); shift ;;
  esac
done

bash scripts/setup.sh
bash scripts/build.sh

if [ -n "$cloud" ]; then
  export CORVANE_TENANT_URL_TEMPLATE="$cloud"
fi

built_in=$(sed -n 's/^set(CORVANE_TENANT_URL_TEMPLATE "\([^"]*\)".*/\1/p' CMakeLists.txt)
configured=$(sed -n 's/^CORVANE_TENANT_URL_TEMPLATE:STRING=//p' build/CMakeCache.txt 2>/dev/null || true)

if [ -z "${CORVANE_TENANT_URL_TEMPLATE:-}" ] && { [ -z "$configured" ] || [ "$configured" = "$built_in" ]; }; then
  sample_out=$(mktemp)
  sample_err=$(mktemp)
  ./build/tools/sample_cloud/corvane-sample-cloud >"$sample_out" 2>"$sample_err" &
  sample_pid=$!
  trap 'kill "$sample_pid" 2>/dev/null || true; rm -f "$sample_out" "$sample_err"' EXIT
  for _ in $(seq 150); do
    grep -q '^Serving until stopped' "$sample_out" && break
    kill -0 "$sample_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^Serving until stopped' "$sample_out"; then
    echo "The sample cloud did not start:" >&2
    cat "$sample_err" >&2
    exit 1
  fi
  CORVANE_TENANT_URL_TEMPLATE=$(sed -n 's/^CORVANE_TENANT_URL_TEMPLATE=//p' "$sample_out")
  export CORVANE_TENANT_URL_TEMPLATE
  if [ -z "${CORVANE_CENTRAL_URL:-}" ]; then
    CORVANE_CENTRAL_URL=$(sed -n 's/^CORVANE_CENTRAL_URL=//p' "$sample_out")
    export CORVANE_CENTRAL_URL
  fi
  code=$(sed -n 's/^Restaurant code: //p' "$sample_out")
  echo
  echo "No cloud is configured: the till talks to the sample cloud, which stops with the till."
  grep -v -e '^CORVANE_' -e '^Serving until' -e '^Restaurant code' -e '^Account:' "$sample_out" | sed 's/^/  /'
  echo "  1. Restaurant code: $code"
  echo "  2. Sign in with one of these accounts (identifier / password):"
  sed -n 's/^Account: /       /p' "$sample_out"
  echo "  3. Set a quick PIN (or skip), pick a branch; the first download runs."
  echo "  A real cloud instead: bash scripts/run.sh --cloud 'https://{tenant}.example.com/api/v1'"
  for arg in ${till_args[@]+"${till_args[@]}"}; do
    if [ "$arg" = "--edge" ]; then
      export XDG_DATA_HOME="$PWD/build/sample-edge-data"
      edge_folder="$XDG_DATA_HOME/Corvane/corvane/edge"
      mkdir -p "$edge_folder"
      # branch.json holds the manager's cloud token: owner-only from its first byte, and a file
      # left readable by an earlier run is replaced rather than written through.
      (umask 077 && sed -n 's/^CORVANE_EDGE_BRANCH_JSON=//p' "$sample_out" >"$edge_folder/branch.json.new")
      chmod 600 "$edge_folder/branch.json.new"
      mv -f "$edge_folder/branch.json.new" "$edge_folder/branch.json"
      echo
      echo "The edge server serves branch 1 of the sample cloud; its files are in $edge_folder,"
      echo "its log in $XDG_DATA_HOME/Corvane/corvane/corvane-edge-diagnostics.log."
    fi
  done
  echo
fi

status=0
./build/src/app/corvane ${till_args[@]+"${till_args[@]}"} || status=$?
exit "$status"
