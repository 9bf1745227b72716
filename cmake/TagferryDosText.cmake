# A text for Notepad:  cmake -DIN=file -DOUT=file [-DBOM=ON] -P TagferryDosText.cmake
# Line ends become CR LF; BOM=ON puts the UTF-8 byte-order mark in front.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(BOM)
  string(ASCII 239 187 191 bom)
  string(PREPEND text "${bom}")
endif()
file(WRITE ${OUT} "${text}")
