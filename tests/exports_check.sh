#!/bin/sh
# Fails unless the module exports exactly one symbol, EntryPointFunc.
set -eu
exported=$(nm -D --defined-only "$1" | awk '{print $3}')
if [ "$exported" != "EntryPointFunc" ]; then
  echo "$1 exports:"; echo "$exported"; exit 1
fi
echo "$1 exports only EntryPointFunc"
