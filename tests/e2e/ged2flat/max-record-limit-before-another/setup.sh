# in.ged: with --max-record=6000, a record followed by another fits when it
# takes 5999 bytes as stored, since the buffer also holds the "0" of the
# next record's first line.  As stored, "0 @I1@ INDI" takes 11 bytes,
# "1 NAME Ann" 10 and "1 NOTE " with K letters 7 + K, plus one byte at the
# end: I1 (K = 5970) takes 5999 and is converted, I2 (K = 5971) takes 6000
# and stops the run.
note() { printf '1 NOTE '; head -c "$1" /dev/zero | tr '\0' n; printf '\n'; }
{
  printf '0 @I1@ INDI\n1 NAME Ann\n'; note 5970
  printf '0 @I2@ INDI\n1 NAME Bob\n'; note 5971
  printf '0 TRLR\n'
} > in.ged
