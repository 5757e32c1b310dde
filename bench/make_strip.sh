#!/usr/bin/env bash
# Writes a data file for a regular strip of N nodes (default 9999): panels of
# 1.5 x 2 (every bar a 3-4-5 triangle side), 3-decimal loads, hinge at node 1,
# roller at node N, option ALL.  Usage: make_strip.sh [N] > file
set -euo pipefail
n=${1:-9999}
awk -v n="$n" 'BEGIN {
  printf "Striscia regolare di %d nodi\r\n", n
  printf "%d\r\n", n
  for (i = 1; i <= n; i++) {
    x = (i - 1) * 1.5
    y = (i % 2 == 0) ? 2 : 0
    px = ((i * 37) % 11 - 5) * 0.125          # -0.625 .. 0.625
    py = -(((i * 7919) % 9000) + 1000) / 1000  # -1.000 .. -9.999
    printf "%d %.3f %.3f %.3f %.3f\r\n", i, x, y, px, py
  }
  printf "1 %d\r\n", n
  printf "ALL\r\n"
}'
