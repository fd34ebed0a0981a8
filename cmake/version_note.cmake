# The saver's version resource, embedded in its program file as an ELF note.
set(ORRELUN_VERSION "1.22")
set(ORRELUN_COMPANY_JA "VKS研究室")
set(ORRELUN_COMPANY_EN "VKS Laboratory")
set(ORRELUN_DESCRIPTION_JA "Orrelune スクリーンセーバー")
set(ORRELUN_DESCRIPTION_EN "Orrelune screen saver")
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_note.cpp.in ${CMAKE_BINARY_DIR}/generated/version_note.cpp @ONLY)
target_sources(orrelun_122 PRIVATE ${CMAKE_BINARY_DIR}/generated/version_note.cpp)
