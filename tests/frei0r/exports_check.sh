#!/bin/sh
# Fails unless the frei0r filter exports exactly the frei0r functions.
set -eu
exported=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
want="f0r_construct f0r_deinit f0r_destruct f0r_get_param_info f0r_get_param_value f0r_get_plugin_info f0r_init f0r_set_param_value f0r_update f0r_update2 "
if [ "$exported" != "$want" ]; then
  echo "$1 exports: $exported"; exit 1
fi
echo "$1 exports only the frei0r functions"
