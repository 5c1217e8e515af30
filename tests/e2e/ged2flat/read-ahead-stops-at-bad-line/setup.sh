# in.ged: 2000 short persons, then one with junk between two of its lines
# (206, which ends the run), then persons that are never converted.  Large
# enough for the input to be read well ahead of the conversion: the report
# must still come after exactly the 2000 records in front of it.
{
  printf "0 HEAD\r\n"
  for i in $(seq 2000); do printf "0 @I%d@ INDI\r\n1 NAME Person %d\r\n" "$i" "$i"; done
  printf "0 @J1@ INDI\r\n1 NAME Before junk\r\n junk\r\n1 NAME After junk\r\n"
  for i in $(seq 2001 3000); do printf "0 @I%d@ INDI\r\n1 NAME Person %d\r\n" "$i" "$i"; done
  printf "0 TRLR\r\n"
} > in.ged
