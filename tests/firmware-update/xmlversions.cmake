# The update-file bodies of version 1 and 2, against files that a Python
# script writes with xml.etree, base64 and crcmod from images that objcopy
# and srec_cat make; written files are checked with xmllint and Python.
find_program(KELM_XMLLINT xmllint REQUIRED)
find_program(KELM_OBJCOPY objcopy REQUIRED)
find_program(KELM_SREC_CAT srec_cat REQUIRED)
kelm_add_gtest(test_fw_xml_versions LABELS fwfiles SOURCES xmlVersionsTest.cpp LIBS kelm_fwformats)
target_compile_definitions(test_fw_xml_versions PRIVATE
  KELM_TEST_PYTHON="/usr/bin/python3"
  KELM_FW_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
