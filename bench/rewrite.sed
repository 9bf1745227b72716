# GNU sed equivalent of tagferry, used as a speed and output reference.
# Run as: LC_ALL=C sed -f rewrite.sed LOG > OUT
# LC_ALL=C makes sed treat Shift_JIS as plain bytes and lets \xHH match them.
#
# Not covered, because gen_log never produces them:
# - Ctrl-Z (0x1A) ending the input;
# - a last line without LF (sed would still append CR to it);
# - lines longer than 2047 bytes (only their first 2047 bytes are rewritten).

# Drop every CR; the t/label pair clears the substitution flag it set.
s/\r//g
t start
:start

# Error line: 8-byte prefix "error E" + 4 code bytes = header, one separator
# byte, then location up to the first colon after the first blank.
# 0x5B is written [\x5b] because a bare \x5b opens a bracket in GNU sed.
s/^\(\x83\x47\x83\x89\x81[\x5b]\x20\x45....\).\([^\x20]*\x20[^\x3a]*\)\x3a/\2:\1:/
t eol

# Warning line: 6-byte prefix "warning W" + 4 code bytes.
s/^\(\x8c\x78\x8d\x90\x20\x57....\).\([^\x20]*\x20[^\x3a]*\)\x3a/\2:\1:/

:eol
# LF is written as CR LF.
s/$/\r/
