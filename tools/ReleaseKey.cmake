# Turns yt-dlp's armoured release key into a keyring compiled into the
# application, after checking that the file holds exactly the one key with
# the expected fingerprint.
#
#   cmake -DKEY=<.asc> -DFINGERPRINT=<hex> -DWORK=<folder> -DOUTPUT=<.cpp> -P ReleaseKey.cmake
find_program(GPG gpg REQUIRED)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(CHMOD "${WORK}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND "${GPG}" --homedir "${WORK}" --batch --show-keys --with-colons "${KEY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gpg cannot read ${KEY}")
endif()
string(REGEX MATCHALL "(^|\n)pub:" keys "${listing}")
list(LENGTH keys count)
# The primary key's fingerprint is the first fpr record after its pub record.
string(REGEX MATCH "(^|\n)pub:[^\n]*\nfpr:::::::::([0-9A-F]+):" primary "${listing}")
if(NOT count EQUAL 1 OR NOT CMAKE_MATCH_2 STREQUAL "${FINGERPRINT}")
  message(FATAL_ERROR "${KEY} must hold exactly the key ${FINGERPRINT}; it holds:\n${listing}")
endif()
execute_process(
  COMMAND "${GPG}" --homedir "${WORK}" --batch --yes --dearmor --output "${WORK}/keyring.gpg" "${KEY}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gpg --dearmor failed on ${KEY}")
endif()
file(READ "${WORK}/keyring.gpg" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
file(WRITE "${OUTPUT}.partial" "// Made by tools/ReleaseKey.cmake from ${KEY}.
#include \"tools/ReleaseKey.h\"

namespace lumenkite {
namespace {
constexpr char kKeyring[] = {${bytes}};
} // namespace

std::string_view ytDlpReleaseKeyring() {
    return {kKeyring, sizeof kKeyring};
}
} // namespace lumenkite
")
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
file(REMOVE_RECURSE "${WORK}")
