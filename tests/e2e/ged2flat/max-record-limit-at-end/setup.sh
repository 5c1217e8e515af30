# in.ged: with --max-record=6000, the last record of the file, with nothing
# after it, may fill the whole buffer: I2 takes 6000 bytes as stored ("0
# @I2@ INDI" 11, "1 NAME Bob" 10, "1 NOTE " with 5971 letters 5978, one
# byte at the end) and is converted.
note() { printf '1 NOTE '; head -c "$1" /dev/zero | tr '\0' n; printf '\n'; }
{
  printf '0 @I1@ INDI\n1 NAME Ann\n1 SEX F\n'
  printf '0 @I2@ INDI\n1 NAME Bob\n'; note 5971
} > in.ged
