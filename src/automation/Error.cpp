#include "automation/Error.h"

#include <cctype>
#include <new>

namespace pressmark {

const char* basicDescription(int32_t number) {
  switch (number) {
    case 3:
      return "Return without GoSub";
    case 5:
      return "Invalid procedure call or argument";
    case 6:
      return "Overflow";
    case 7:
      return "Out of memory";
    case 9:
      return "Subscript out of range";
    case 10:
      return "This array is fixed or temporarily locked";
    case 11:
      return "Division by zero";
    case 13:
      return "Type mismatch";
    case 51:
      return "Internal error";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 54:
      return "Bad file mode";
    case 55:
      return "File already open";
    case 57:
      return "Device I/O error";
    case 58:
      return "File already exists";
    case 61:
      return "Disk full";
    case 62:
      return "Input past end of file";
    case 67:
      return "Too many files";
    case 68:
      return "Device unavailable";
    case 70:
      return "Permission denied";
    case 71:
      return "Disk not ready";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    case 91:
      return "Object variable or With block variable not set";
    case 94:
      return "Invalid use of Null";
    case 424:
      return "Object required";
    case 429:
      return "ActiveX component can't create object";
    case 430:
      return "Class does not support Automation or does not support expected interface";
    case 438:
      return "Object doesn't support this property or method";
    case 440:
      return "Automation error";
    case 446:
      return "Object doesn't support named arguments";
    case 448:
      return "Named argument not found";
    case 449:
      return "Argument not optional";
    case 450:
      return "Wrong number of arguments or invalid property assignment";
    case 451:
      return "Property let procedure not defined and property get procedure did not return an object";
    default:
      return "";
  }
}

namespace {

bool endsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '>' || c == '<' || c == ' ' || c == '\t' ||
         c == '\r' || c == '\n' || c == ')' || c == ']' || c == ',';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithFolded(const std::string& s, size_t at, const char* word) {
  for (size_t k = 0; word[k]; ++k)
    if (at + k >= s.size() || lower(s[at + k]) != word[k]) return false;
  return true;
}

// The text with the credentials it may quote taken out: the user
// information of URLs ("smtp://user:secret@host" reads "smtp://host") and
// the values of PWD= and Password= in connection strings. Every automation
// error's description passes through it, whoever made the message.
std::string withoutCredentials(std::string text) {
  // "scheme://user:password@host": the user information goes.
  for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    size_t start = at + 3, end = start;
    while (end < text.size() && !endsAuthority(text[end])) ++end;
    size_t sign = text.rfind('@', end == start ? start : end - 1);
    if (sign != std::string::npos && sign >= start && sign < end) text.erase(start, sign + 1 - start);
  }
  // "PWD=secret;" and "Password=secret;" in connection strings: the value goes.
  for (size_t i = 0; i < text.size(); ++i) {
    if (i && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')) continue;
    size_t len = startsWithFolded(text, i, "pwd=") ? 4 : startsWithFolded(text, i, "password=") ? 9 : 0;
    if (!len) continue;
    size_t start = i + len, end = start;
    if (end < text.size() && text[end] == '{') {
      // A braced value runs to its closing brace; "}}" is a brace inside it.
      for (++end; end < text.size(); ++end) {
        if (text[end] != '}') continue;
        if (end + 1 < text.size() && text[end + 1] == '}') {
          ++end;
          continue;
        }
        ++end;
        break;
      }
    } else {
      while (end < text.size() && text[end] != ';' && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    }
    text.replace(start, end - start, "***");
    i = start + 2;
  }
  return text;
}

}  // namespace

AutomationError::AutomationError(int32_t number, std::string source, std::string description)
    : std::runtime_error(withoutCredentials(std::move(description))),
      number_(number),
      source_(std::move(source)),
      description_(what()) {}

}  // namespace pressmark

namespace pm {

void raise(int32_t number, std::string description, std::string source) {
  if (description.empty()) description = basicDescription(number);
  if (description.empty()) description = "Application-defined or object-defined error";
  throw AutomationError(number, std::move(source), std::move(description));
}

AutomationError currentAsAutomationError() {
  try {
    throw;
  } catch (const AutomationError& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return AutomationError(basic::OutOfMemory, kComponentTitle, basicDescription(basic::OutOfMemory));
  } catch (const std::exception& e) {
    return AutomationError(basic::InternalError, kComponentTitle, e.what());
  } catch (...) {
    return AutomationError(basic::InternalError, kComponentTitle, basicDescription(basic::InternalError));
  }
}

}  // namespace pm
