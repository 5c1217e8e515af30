# The same file in UTF-16, big-endian, with its byte-order mark.
{ printf '\376\377'; iconv -f UTF-8 -t UTF-16BE src.ged; } > in.ged
