# cmake -DIN=PAGE -DOUT=FILE -DVERSION=V -P versioned.cmake: copies the page with the version
# in its .TH line (the fourth field, "PROGRAM VERSION") made the project's, so an installed
# page never names another version than the program's --version.
file(READ ${IN} page)
string(REGEX REPLACE "(\\.TH [^\n]*\"[a-z-]+ )[0-9][^\"\n]*\"" "\\1${VERSION}\"" page "${page}")
file(WRITE ${OUT} "${page}")
