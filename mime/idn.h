// A domain name in the ASCII form that DNS and an SMTP envelope take (IDNA, RFC 5891):
// every label that is not ASCII becomes its A-label ("xn--..."). The system's IDNA
// library does the work: libidn2 on POSIX, IdnToAscii on Windows.
#pragma once

#include <string>

// name: UTF-8, without a trailing root dot. True with the ASCII form in ascii; false when
// the library refuses the name. The result still needs the label checks of a mail domain
// (mime/address_idn.h): the libraries differ in what they let through.
bool DomainToAscii(const std::string& name, std::string& ascii);
