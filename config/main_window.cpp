#include "config/kestro_config.h"

namespace kestro {

perch::Result<perch::WindowSpec> main_window_spec() {
    perch::Url login = PERCH_TRY(perch::Url::parse(std::string(store_origin()) + std::string(kStoreLoginPath)));

    perch::WindowSpec spec = perch::WindowSpec::with_label("main");
    spec.url = perch::ExternalUrl{std::move(login)};
    spec.title = std::string(kProductName);
    spec.width = 1366.0;
    spec.height = 900.0;
    spec.minWidth = 1024.0;
    spec.minHeight = 700.0;
    spec.center = true;
    return spec;
}

}  // namespace kestro
