# The product's identity, written once: the program's texts (core/product.cpp), the
# Windows version resource and the Windows installer are all made from these.
set(TARVELSEND_PRODUCT_NAME "Tarvel Kestrum")
set(TARVELSEND_COMPANY "Tarvel Ltd.")
set(TARVELSEND_COPYRIGHT "Copyright (C) ${TARVELSEND_COMPANY} All rights reserved.")
set(TARVELSEND_DESCRIPTION "command-line e-mail sender")
set(TARVELSEND_SUMMARY "${PROJECT_NAME} - ${TARVELSEND_DESCRIPTION}")
set(TARVELSEND_HOME_URL "https://www.tarvel.example/kestrum/")
set(TARVELSEND_HELP_URL "https://www.tarvel.example/kestrum/commands/")

# Windows wants four version numbers; the parts the project's version leaves out are 0.
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    set(TARVELSEND_VERSION_${part} 0)
  else()
    set(TARVELSEND_VERSION_${part} ${PROJECT_VERSION_${part}})
  endif()
endforeach()

set(TARVELSEND_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/product_info.h.in
               ${TARVELSEND_GENERATED_DIR}/core/product_info.h @ONLY)
