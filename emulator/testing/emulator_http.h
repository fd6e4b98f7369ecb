/*
 * Lets a test send requests to the emulator behind a fixture, one call per request. Each verb
 * method builds a new client, puts the API prefix before the path, adds the bearer token and
 * returns the library's result. The token is the only state that changes; the fixture is held by
 * reference and must outlive this object.
 */
#pragma once

// A small authenticated HTTP client over the emulator for tests written with
// the HTTP library the emulator itself uses (the emulator's own tests).

#include "emulator/testing/emulator_fixture.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace quillborn::emulator {

class EmulatorHttp {
public:
    explicit EmulatorHttp(EmulatorFixture& fixture) : fixture_(fixture), token_(fixture.accessToken()) {}

    std::unique_ptr<httplib::Client> client() const {
        auto c = std::make_unique<httplib::Client>(fixture_.baseUrl());
        // Matches only at position 0, so a plain http base URL gets no CA path.
        if (fixture_.baseUrl().rfind("https", 0) == 0)
            c->set_ca_cert_path(fixture_.caCertificatePath().c_str());
        c->set_keep_alive(false);
        return c;
    }
    void setToken(std::string token) { token_ = std::move(token); }
    // Headers is a multimap: an Authorization entry passed in extra stays, and this one is added
    // beside it.
    httplib::Headers auth(httplib::Headers extra = {}) const {
        extra.emplace("Authorization", "Bearer " + token_);
        return extra;
    }
    static std::string api(const std::string& path) { return "/api/v4.3" + path; }

    httplib::Result get(const std::string& path, httplib::Headers extra = {}) const {
        return client()->Get(api(path), auth(std::move(extra)));
    }
    httplib::Result head(const std::string& path, httplib::Headers extra = {}) const {
        return client()->Head(api(path), auth(std::move(extra)));
    }
    httplib::Result postJson(const std::string& path, const nlohmann::json& body) const {
        return client()->Post(api(path), auth(), body.dump(), "application/json");
    }
    httplib::Result put(const std::string& path, const std::string& body, httplib::Headers extra = {}) const {
        return client()->Put(api(path), auth(std::move(extra)), body, "application/octet-stream");
    }
    httplib::Result del(const std::string& path) const { return client()->Delete(api(path), auth()); }

    // The result must hold a response, since a failed request has none to dereference; a body that
    // is not JSON throws.
    static nlohmann::json json(const httplib::Result& r) { return nlohmann::json::parse(r->body); }

private:
    EmulatorFixture& fixture_;
    std::string token_;
};

}  // namespace quillborn::emulator
