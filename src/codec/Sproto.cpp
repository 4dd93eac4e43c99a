#include "codec/Sproto.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Coding.h"

namespace codec {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw SprotoError("invalid sproto " + what);
}

}  // namespace

SprotoStructReader::SprotoStructReader(const std::uint8_t* data, std::size_t size)
    : m_begin(data), m_end(data + size) {
    if (size < 2) {
        throw SprotoError("truncated sproto message: no header");
    }
    std::size_t count = engine::DecodeFixed16(data);
    if (size < 2 + 2 * count) {
        throw SprotoError("truncated sproto message: " + std::to_string(count) +
                          " field words do not fit in " + std::to_string(size) + " bytes");
    }
    m_word = data + 2;
    m_wordsEnd = m_word + 2 * count;
    m_data = m_wordsEnd;
}

bool SprotoStructReader::Next(Field* field) {
    while (m_word < m_wordsEnd) {
        std::uint16_t word = engine::DecodeFixed16(m_word);
        m_word += 2;
        if (word & 1) {
            m_tag += (word + 1) / 2;
            continue;
        }
        ++m_tag;
        field->tag = m_tag;
        if (word != 0) {
            field->inData = false;
            field->value = word / 2 - 1;
            field->data = nullptr;
            field->size = 0;
            return true;
        }
        if (m_end - m_data < 4) {
            throw SprotoError("truncated sproto message: no length for field " +
                              std::to_string(m_tag));
        }
        std::uint32_t size = engine::DecodeFixed32(m_data);
        if (static_cast<std::size_t>(m_end - m_data - 4) < size) {
            throw SprotoError("sproto field " + std::to_string(m_tag) + ": length " +
                              std::to_string(size) + " past the end");
        }
        field->inData = true;
        field->value = 0;
        field->data = m_data + 4;
        field->size = size;
        m_data += 4 + size;
        return true;
    }
    return false;
}

const SprotoField* SprotoType::FieldByTag(int tag) const {
    if (m_base >= 0) {
        int index = tag - m_base;
        if (index < 0 || index >= static_cast<int>(fields.size())) {
            return nullptr;
        }
        return &fields[static_cast<std::size_t>(index)];
    }
    auto it = std::lower_bound(fields.begin(), fields.end(), tag,
                               [](const SprotoField& f, int t) { return f.tag < t; });
    return it != fields.end() && it->tag == tag ? &*it : nullptr;
}

namespace {

std::int64_t IntegerOf(const SprotoStructReader::Field& field, const char* what) {
    if (!field.inData) {
        return field.value;
    }
    if (field.size == 4) {
        return engine::DecodeFixedInt32(field.data);
    }
    if (field.size == 8) {
        return static_cast<std::int64_t>(engine::DecodeFixed64(field.data));
    }
    Fail(std::string(what) + ": integer of " + std::to_string(field.size) + " bytes");
}

std::string StringOf(const SprotoStructReader::Field& field, const char* what) {
    if (!field.inData) {
        Fail(std::string(what) + ": string expected");
    }
    return std::string(reinterpret_cast<const char*>(field.data), field.size);
}

// Calls `each(data, size)` for every struct of a struct array.
template <typename Each>
void ForEachStruct(const SprotoStructReader::Field& field, const char* what, Each&& each) {
    if (!field.inData) {
        Fail(std::string(what) + ": array expected");
    }
    const std::uint8_t* p = field.data;
    const std::uint8_t* end = field.data + field.size;
    while (p < end) {
        if (end - p < 4) {
            Fail(std::string(what) + ": truncated array element");
        }
        std::uint32_t size = engine::DecodeFixed32(p);
        if (static_cast<std::size_t>(end - p - 4) < size) {
            Fail(std::string(what) + ": array element past the end");
        }
        each(p + 4, size);
        p += 4 + size;
    }
}

struct RawField {
    SprotoField field;
    std::int64_t typeIndex = -1;
    bool hasBuildin = false;
    std::int64_t extra = 0;
};

}  // namespace

std::unique_ptr<Sproto> Sproto::Parse(std::string_view bundle) {
    auto sp = std::unique_ptr<Sproto>(new Sproto());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(bundle.data());
    SprotoStructReader group(bytes, bundle.size());
    std::vector<std::vector<RawField>> rawFields;
    struct RawProtocol {
        SprotoProtocol protocol;
        std::int64_t request = -1;
        std::int64_t response = -1;
        bool hasTag = false;
    };
    std::vector<RawProtocol> rawProtocols;
    SprotoStructReader::Field field{};
    while (group.Next(&field)) {
        if (field.tag == 0) {
            ForEachStruct(field, "type list", [&](const std::uint8_t* data, std::uint32_t size) {
                auto type = std::make_unique<SprotoType>();
                std::vector<RawField> fields;
                SprotoStructReader reader(data, size);
                SprotoStructReader::Field f{};
                while (reader.Next(&f)) {
                    if (f.tag == 0) {
                        type->name = StringOf(f, "type name");
                    } else if (f.tag == 1) {
                        ForEachStruct(
                            f, "field list", [&](const std::uint8_t* fd, std::uint32_t fs) {
                                RawField raw;
                                bool hasTag = false;
                                SprotoStructReader fr(fd, fs);
                                SprotoStructReader::Field x{};
                                while (fr.Next(&x)) {
                                    switch (x.tag) {
                                        case 0:
                                            raw.field.name = StringOf(x, "field name");
                                            break;
                                        case 1: {
                                            std::int64_t buildin = IntegerOf(x, "field kind");
                                            if (buildin < 0 || buildin > 3) {
                                                Fail("field kind " + std::to_string(buildin));
                                            }
                                            raw.hasBuildin = true;
                                            raw.field.kind =
                                                static_cast<SprotoField::Kind>(buildin);
                                            break;
                                        }
                                        case 2:
                                            raw.extra = IntegerOf(x, "field type");
                                            break;
                                        case 3:
                                            raw.field.tag =
                                                static_cast<int>(std::clamp<std::int64_t>(
                                                    IntegerOf(x, "field tag"), -1, 0x10000));
                                            hasTag = true;
                                            break;
                                        case 4:
                                            raw.field.array = IntegerOf(x, "array flag") != 0;
                                            break;
                                        case 5:
                                            raw.field.keyTag =
                                                static_cast<int>(std::clamp<std::int64_t>(
                                                    IntegerOf(x, "key"), -1, 0x10000));
                                            break;
                                        case 6:
                                            raw.field.map = IntegerOf(x, "map flag") != 0;
                                            break;
                                        default:
                                            break;
                                    }
                                }
                                if (!hasTag || raw.field.tag < 0 || raw.field.tag > 0xffff) {
                                    Fail("field '" + raw.field.name + "': no valid tag");
                                }
                                if (!raw.hasBuildin) {
                                    raw.field.kind = SprotoField::Kind::Struct;
                                    raw.typeIndex = raw.extra;
                                } else if (raw.field.kind == SprotoField::Kind::Integer) {
                                    if (raw.extra < 0) {
                                        Fail("field '" + raw.field.name + "': negative scale");
                                    }
                                    raw.field.decimal = raw.extra > 1 ? raw.extra : 0;
                                } else if (raw.field.kind == SprotoField::Kind::String) {
                                    raw.field.binary = raw.extra == 1;
                                }
                                fields.push_back(std::move(raw));
                            });
                    }
                }
                sp->m_types.push_back(std::move(type));
                rawFields.push_back(std::move(fields));
            });
        } else if (field.tag == 1) {
            ForEachStruct(field, "protocol list",
                          [&](const std::uint8_t* data, std::uint32_t size) {
                              RawProtocol raw;
                              SprotoStructReader reader(data, size);
                              SprotoStructReader::Field f{};
                              while (reader.Next(&f)) {
                                  switch (f.tag) {
                                      case 0:
                                          raw.protocol.name = StringOf(f, "protocol name");
                                          break;
                                      case 1: {
                                          std::int64_t tag = IntegerOf(f, "protocol tag");
                                          if (tag < 0 || tag > INT32_MAX) {
                                              Fail("protocol tag " + std::to_string(tag));
                                          }
                                          raw.protocol.tag = static_cast<int>(tag);
                                          raw.hasTag = true;
                                          break;
                                      }
                                      case 2:
                                          raw.request = IntegerOf(f, "request");
                                          break;
                                      case 3:
                                          raw.response = IntegerOf(f, "response");
                                          break;
                                      case 4:
                                          raw.protocol.confirm = IntegerOf(f, "confirm") != 0;
                                          break;
                                      default:
                                          break;
                                  }
                              }
                              if (!raw.hasTag) {
                                  Fail("protocol '" + raw.protocol.name + "': no tag");
                              }
                              rawProtocols.push_back(std::move(raw));
                          });
        }
    }
    std::int64_t typeCount = static_cast<std::int64_t>(sp->m_types.size());
    auto typeAt = [&](std::int64_t index, const std::string& who) -> const SprotoType* {
        if (index < 0 || index >= typeCount) {
            Fail(who + ": type index " + std::to_string(index) + " out of range");
        }
        return sp->m_types[static_cast<std::size_t>(index)].get();
    };
    for (std::size_t t = 0; t < sp->m_types.size(); ++t) {
        SprotoType& type = *sp->m_types[t];
        for (RawField& raw : rawFields[t]) {
            if (raw.field.kind == SprotoField::Kind::Struct) {
                raw.field.type = typeAt(raw.typeIndex, "field '" + raw.field.name + "'");
            }
            type.fields.push_back(std::move(raw.field));
        }
        for (std::size_t i = 1; i < type.fields.size(); ++i) {
            if (type.fields[i].tag <= type.fields[i - 1].tag) {
                Fail("type '" + type.name + "': tags not in ascending order");
            }
        }
        if (!type.fields.empty() && type.fields.back().tag - type.fields.front().tag + 1 ==
                                        static_cast<int>(type.fields.size())) {
            type.m_base = type.fields.front().tag;
        }
        if (!sp->m_byName.emplace(type.name, &type).second) {
            Fail("type '" + type.name + "' defined twice");
        }
    }
    // Main indices and maps, now that every type has its fields.
    for (auto& type : sp->m_types) {
        for (SprotoField& f : type->fields) {
            if (f.keyTag >= 0 || f.map) {
                if (!f.array || f.kind != SprotoField::Kind::Struct) {
                    Fail("field '" + f.name + "': a key needs an array of structs");
                }
                if (f.map && f.type->fields.size() != 2) {
                    Fail("field '" + f.name + "': a map needs a struct of two fields");
                }
                const SprotoField* key =
                    f.map ? &f.type->fields.front() : f.type->FieldByTag(f.keyTag);
                if (key == nullptr || key->array || key->kind == SprotoField::Kind::Struct) {
                    Fail("field '" + f.name + "': main index is not a scalar field of " +
                         f.type->name);
                }
                f.key = key;
            }
        }
    }
    for (RawProtocol& raw : rawProtocols) {
        if (raw.request >= 0) {
            raw.protocol.request = typeAt(raw.request, "protocol '" + raw.protocol.name + "'");
        }
        if (raw.response >= 0) {
            raw.protocol.response = typeAt(raw.response, "protocol '" + raw.protocol.name + "'");
        }
        sp->m_protocols.push_back(std::move(raw.protocol));
    }
    std::sort(sp->m_protocols.begin(), sp->m_protocols.end(),
              [](const SprotoProtocol& a, const SprotoProtocol& b) { return a.tag < b.tag; });
    for (std::size_t i = 1; i < sp->m_protocols.size(); ++i) {
        if (sp->m_protocols[i].tag == sp->m_protocols[i - 1].tag) {
            Fail("protocol tag " + std::to_string(sp->m_protocols[i].tag) + " used twice");
        }
    }
    return sp;
}

const SprotoType* Sproto::Type(std::string_view name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

const SprotoProtocol* Sproto::ProtocolByName(std::string_view name) const {
    for (const SprotoProtocol& protocol : m_protocols) {
        if (protocol.name == name) {
            return &protocol;
        }
    }
    return nullptr;
}

const SprotoProtocol* Sproto::ProtocolByTag(int tag) const {
    auto it = std::lower_bound(m_protocols.begin(), m_protocols.end(), tag,
                               [](const SprotoProtocol& p, int t) { return p.tag < t; });
    return it != m_protocols.end() && it->tag == tag ? &*it : nullptr;
}

std::string Sproto::Dump() const {
    static const char* KINDS[] = {"integer", "boolean", "string", "double", "struct"};
    std::string out = "=== " + std::to_string(m_types.size()) + " types ===\n";
    for (const auto& type : m_types) {
        out += type->name + "\n";
        for (const SprotoField& f : type->fields) {
            out += "\t" + f.name + " (" + std::to_string(f.tag) + ") " + (f.array ? "*" : "");
            if (f.kind == SprotoField::Kind::Struct) {
                out += f.type->name;
            } else if (f.kind == SprotoField::Kind::String && f.binary) {
                out += "binary";
            } else {
                out += KINDS[static_cast<int>(f.kind)];
            }
            if (f.decimal != 0) {
                out += "(" + std::to_string(f.decimal) + ")";
            }
            if (f.key != nullptr) {
                out += "(" + f.key->name + ")";
            }
            out += "\n";
        }
    }
    out += "=== " + std::to_string(m_protocols.size()) + " protocols ===\n";
    for (const SprotoProtocol& p : m_protocols) {
        out += "\t" + p.name + " (" + std::to_string(p.tag) + ")";
        if (p.request != nullptr) {
            out += " request:" + p.request->name;
        }
        if (p.response != nullptr) {
            out += " response:" + p.response->name;
        } else if (p.confirm) {
            out += " response nil";
        }
        out += "\n";
    }
    return out;
}

std::string SprotoPack(std::string_view data) {
    std::string out;
    out.reserve(data.size() + data.size() / 128 + 16);
    std::size_t words = (data.size() + 7) / 8;
    std::size_t runStart = 0;  // position of the 0xff mask of the open run in `out`
    std::size_t runWords = 0;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint8_t word[8] = {0};
        std::size_t take = std::min<std::size_t>(8, data.size() - w * 8);
        std::memcpy(word, data.data() + w * 8, take);
        int nonZero = 0;
        std::uint8_t mask = 0;
        for (int i = 0; i < 8; ++i) {
            if (word[i] != 0) {
                mask = static_cast<std::uint8_t>(mask | (1u << i));
                ++nonZero;
            }
        }
        // A dense word opens a run of raw words; words with at most two zero bytes extend
        // an open run (up to 256 words).
        bool extend = runWords > 0 && runWords < 256 && nonZero >= 6;
        if (!extend && nonZero == 8) {
            runStart = out.size();
            out.push_back(static_cast<char>(0xff));
            out.push_back('\0');
            runWords = 0;
            extend = true;
        }
        if (extend) {
            out.append(reinterpret_cast<const char*>(word), 8);
            ++runWords;
            out[runStart + 1] = static_cast<char>(runWords - 1);
            continue;
        }
        runWords = 0;
        out.push_back(static_cast<char>(mask));
        for (int i = 0; i < 8; ++i) {
            if (word[i] != 0) {
                out.push_back(static_cast<char>(word[i]));
            }
        }
    }
    return out;
}

std::string SprotoUnpack(std::string_view packed) {
    std::string out;
    out.reserve(packed.size() * 2);
    const auto* p = reinterpret_cast<const std::uint8_t*>(packed.data());
    const auto* end = p + packed.size();
    while (p < end) {
        std::uint8_t mask = *p++;
        if (mask == 0xff) {
            if (p >= end) {
                throw SprotoError("invalid packed sproto: run length cut off");
            }
            std::size_t bytes = (static_cast<std::size_t>(*p++) + 1) * 8;
            if (static_cast<std::size_t>(end - p) < bytes) {
                throw SprotoError("invalid packed sproto: run of " + std::to_string(bytes) +
                                  " bytes past the end");
            }
            out.append(reinterpret_cast<const char*>(p), bytes);
            p += bytes;
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            if (mask & (1u << i)) {
                if (p >= end) {
                    throw SprotoError("invalid packed sproto: word cut off");
                }
                out.push_back(static_cast<char>(*p++));
            } else {
                out.push_back('\0');
            }
        }
    }
    return out;
}

}  // namespace codec
