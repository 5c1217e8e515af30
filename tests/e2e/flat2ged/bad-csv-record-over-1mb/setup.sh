# Record 3 (from line 4) is one byte over 1 MiB (1048577 bytes): an opening
# quote, 1048573 bytes with a line end among them, the closing quote, a
# comma and one more byte.  Records 1 and 2 come before it, record 4 after.
{
  printf 'R1,one\nR2,"two\nlines"\n'
  printf '"'
  head -c 500000 /dev/zero | tr '\0' x
  printf '\n'
  head -c 548572 /dev/zero | tr '\0' y
  printf '",z\n'
  printf 'R4,four\n'
} > big.csv
