# Fiscal numbering and record codes, text helpers, EAD file signature, the fiscal printer layer
# and receipt printing.
find_package(OpenSSL 3 REQUIRED)

add_library(valdoria_fiscal STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/codigos.cpp ${CMAKE_CURRENT_SOURCE_DIR}/codigos.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ead.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ead.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ecf.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ecf.h
  ${CMAKE_CURRENT_SOURCE_DIR}/impressao.cpp ${CMAKE_CURRENT_SOURCE_DIR}/impressao.h
  ${CMAKE_CURRENT_SOURCE_DIR}/memocupom.cpp ${CMAKE_CURRENT_SOURCE_DIR}/memocupom.h
  ${CMAKE_CURRENT_SOURCE_DIR}/numeracao.cpp ${CMAKE_CURRENT_SOURCE_DIR}/numeracao.h
  ${CMAKE_CURRENT_SOURCE_DIR}/texto.cpp ${CMAKE_CURRENT_SOURCE_DIR}/texto.h
)
target_link_libraries(valdoria_fiscal
  PUBLIC valdoria_platform valdoria_data Qt6::Gui Qt6::PrintSupport
  PRIVATE OpenSSL::Crypto)
