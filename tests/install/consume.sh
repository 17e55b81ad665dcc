#!/usr/bin/env bash
# Installs a configured and built tree (default: build/default) into a fresh prefix beside it,
# then builds and runs tests/install/consumer against the installed package only.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/default}"
prefix="$PWD/$build/install-check"
consumer="$PWD/$build/install-consumer"
rm -rf "$prefix" "$consumer"
cmake --install "$build" --prefix "$prefix" >/dev/null
# The consumer sees the installed package and nothing of the source tree.
cmake -S tests/install/consumer -B "$consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$consumer"
"$consumer/consumer"
"$prefix/bin/vodaz" --version
# The manual page and the completions come with the tool.
for doc in share/man/man1/vodaz.1 share/bash-completion/completions/vodaz share/zsh/site-functions/_vodaz; do
  [ -s "$prefix/$doc" ] || { echo "not installed: $doc"; exit 1; }
done
echo "install check passed"
