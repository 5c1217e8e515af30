# lines.txt: a first header line of 6000 characters (read in two pieces,
# skipped as one line), a short second one, then the data.
{
  printf 'HEAD'
  head -c 5996 /dev/zero | tr '\0' h
  printf '\n--\nL1|Cy\nL2|Di\n'
} > lines.txt
