mkfifo in.ged
cat src.ged > in.ged &
