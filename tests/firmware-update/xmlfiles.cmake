# The XML update-file layer, compared with Python's base64 and crcmod and
# with xmllint.
find_program(KELM_XMLLINT xmllint REQUIRED)
kelm_add_gtest(test_fw_xml LABELS fwfiles
  SOURCES xmlChecksumBase64Test.cpp xmlDocTypeTest.cpp xmlParserDataTest.cpp xmlHeaderTest.cpp
          xmlTinyReaderTest.cpp
  LIBS kelm_fwformats)
target_compile_definitions(test_fw_xml PRIVATE KELM_TEST_PYTHON="/usr/bin/python3")
