# Sourced by the benchmark scripts. bench_build DIR prints the build directory, absolute: DIR,
# else $BUILD_DIR, else build-bench beside the sources; bench_varnoket DIR the varnoket built
# there. Each fails with a message when what it names is not there.
bench_build() {
  local build=${1:-${BUILD_DIR:-$here/../build-bench}}
  [ -d "$build" ] || { echo "no build directory $build" >&2; return 1; }
  (cd "$build" && pwd)
}

bench_varnoket() {
  local varnoket="$1/varnoket/varnoket"
  [ -x "$varnoket" ] || { echo "build $varnoket first" >&2; return 1; }
  echo "$varnoket"
}
