// Name parts of places and branches.
#include "store/valid_name.h"

namespace vasp {

bool validNamePart(std::string_view part) {
  return !part.empty() && !part.starts_with('.') && part.find_first_of("/\\@ ") == std::string_view::npos &&
         part.find("..") == std::string_view::npos;
}

}  // namespace vasp
