#!/usr/bin/env bash
# Writes a data file whose report is about 13 MB, most of the longest one:
# the node capacity, every coordinate and load of some 245 digits (a short
# token such as 3e240 in the file, a fixed form of about 250 characters in
# the report), a solvable strip whose bar forces are as long, option ALL.
#   fuzz/make_long_seed.sh > file
set -euo pipefail
awk 'BEGIN {
  n = 9999
  printf "Striscia di %d nodi dai numeri lunghi\r\n", n
  printf "%d\r\n", n
  for (i = 1; i <= n; i++) {
    printf "%d %d5e239 %de240 -%de243 -%de244\r\n", i, 3 * (i - 1), (i % 2 == 0) ? 2 : 1, i % 7 + 1, i % 9 + 1
  }
  printf "1 %d\r\n", n
  printf "ALL\r\n"
}'
