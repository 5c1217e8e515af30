{ printf '0 @I1@ INDI\n1 NAME Ann\n0 @I2@ INDI\n1 NOTE '
  head -c 1048576 /dev/zero | tr '\0' x
  printf '\n0 TRLR\n'; } > in.ged
