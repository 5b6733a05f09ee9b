#!/bin/sh
# Fails unless the module exports exactly one symbol, EntryPointFunc, and
# reads nothing of the process's environment: what it computes depends on
# its build and its inputs alone.
set -eu
exported=$(nm -D --defined-only "$1" | awk '{print $3}')
if [ "$exported" != "EntryPointFunc" ]; then
  echo "$1 exports:"; echo "$exported"; exit 1
fi
echo "$1 exports only EntryPointFunc"
environment=$(nm -D --undefined-only "$1" | awk '{print $2}' | grep -E '^(getenv|secure_getenv|environ)(@|$)' || true)
if [ -n "$environment" ]; then
  echo "$1 reads the environment:"; echo "$environment"; exit 1
fi
echo "$1 reads no environment variable"
