// The PostgreSQL provider and its twin EKVDB (an ERP database on PostgreSQL): the same form, the
// same test through libpq, messages that name their product.
#pragma once

#include "data/sources/providers/provider.h"

namespace vx::sources::providers {

std::string postgresql_form_html(const Json& config = Json::object(), std::string_view lang = "tr");
ProviderTestResult postgresql_test_connection(const Json& params, std::string_view lang = "tr");

// The EKVDB form is the PostgreSQL form.
std::string ekvdb_form_html(const Json& config = Json::object(), std::string_view lang = "tr");
ProviderTestResult ekvdb_test_connection(const Json& params, std::string_view lang = "tr");

}  // namespace vx::sources::providers
