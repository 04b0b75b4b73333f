# Writes the installation's version list: the data tree's list with the SHA-256 and size of
# the Updater program built beside it, so a fresh installation trusts its own Updater.
# The list is rewritten only when its content changes (its time stamp is the patch stamp).
#   cmake -DLIST_IN=... -DPROGRAM=... -DLIST_OUT=... -P installed_list.cmake
file(READ "${LIST_IN}" text)
file(SHA256 "${PROGRAM}" sum)
file(SIZE "${PROGRAM}" size)
set(entry "\n <updaterFile>\n  <sha256>${sum}</sha256>\n  <size>${size}</size>\n </updaterFile>")
string(REGEX REPLACE "\n[ \t]*<updaterFile>.*</updaterFile>" "" text "${text}")
string(FIND "${text}" "</remoteProjectUrl>" at)
if(at LESS 0)
  message(FATAL_ERROR "${LIST_IN} has no remoteProjectUrl")
endif()
string(REPLACE "</remoteProjectUrl>" "</remoteProjectUrl>${entry}" text "${text}")
set(old "")
if(EXISTS "${LIST_OUT}")
  file(READ "${LIST_OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${LIST_OUT}.tmp" "${text}")
  file(RENAME "${LIST_OUT}.tmp" "${LIST_OUT}")
endif()
