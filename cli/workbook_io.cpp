#include "cli/workbook_io.h"

namespace ll::cli {

void openInput(Session& session, const std::string& in) {
  if (in.rfind("template:", 0) == 0) {
    session.newFromTemplate(in.substr(9));
    return;
  }
  session.openFile(in);
}

}  // namespace ll::cli
