# The same file in UTF-16, little-endian, with its byte-order mark.
{ printf '\377\376'; iconv -f UTF-8 -t UTF-16LE src.ged; } > in.ged
