# in.ged: a short record, one of 6031 bytes as the reader stores it
# (the line "0 @I2@ INDI" takes 11 bytes, each of the 100 NOTE lines 60,
# and the closing NAME line 20, its line end replaced by the terminator),
# and one more short record.
{
  printf "0 HEAD\n0 @I1@ INDI\n1 NAME Ann\n0 @I2@ INDI\n"
  for i in $(seq 100); do printf "1 NOTE %053d\n" "$i"; done
  printf "1 NAME Long /Record/\n0 @I3@ INDI\n0 TRLR\n"
} > in.ged
