#include "codec/PbSchema.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <functional>

#include "codec/Wire.h"

namespace codec {

namespace gpb = google::protobuf;

const char* PbFieldTypeName(PbFieldType type) {
    switch (type) {
        case PbFieldType::Double:
            return "double";
        case PbFieldType::Float:
            return "float";
        case PbFieldType::Int64:
            return "int64";
        case PbFieldType::UInt64:
            return "uint64";
        case PbFieldType::Int32:
            return "int32";
        case PbFieldType::Fixed64:
            return "fixed64";
        case PbFieldType::Fixed32:
            return "fixed32";
        case PbFieldType::Bool:
            return "bool";
        case PbFieldType::String:
            return "string";
        case PbFieldType::Group:
            return "group";
        case PbFieldType::Message:
            return "message";
        case PbFieldType::Bytes:
            return "bytes";
        case PbFieldType::UInt32:
            return "uint32";
        case PbFieldType::Enum:
            return "enum";
        case PbFieldType::SFixed32:
            return "sfixed32";
        case PbFieldType::SFixed64:
            return "sfixed64";
        case PbFieldType::SInt32:
            return "sint32";
        case PbFieldType::SInt64:
            return "sint64";
    }
    return "unknown";
}

bool PbPackable(PbFieldType type) {
    switch (type) {
        case PbFieldType::String:
        case PbFieldType::Bytes:
        case PbFieldType::Message:
        case PbFieldType::Group:
            return false;
        default:
            return true;
    }
}

const PbField* PbType::FieldByNumber(std::uint32_t number) const {
    if (number < m_dense.size()) {
        std::int32_t index = m_dense[number];
        return index == 0 ? nullptr : &fields[static_cast<std::size_t>(index - 1)];
    }
    if (m_sparse.empty()) {
        return nullptr;
    }
    auto it = m_sparse.find(number);
    return it == m_sparse.end() ? nullptr : &fields[it->second];
}

const PbField* PbType::FieldByName(std::string_view fieldName) const {
    auto it = m_byName.find(fieldName);
    return it == m_byName.end() ? nullptr : &fields[it->second];
}

const PbEnumValue* PbType::ValueByName(std::string_view valueName) const {
    auto it = m_valueByName.find(valueName);
    return it == m_valueByName.end() ? nullptr : &values[it->second];
}

const PbEnumValue* PbType::ValueByNumber(std::int32_t number) const {
    if (!m_valueDense.empty()) {
        std::int64_t at = static_cast<std::int64_t>(number) - m_valueLow;
        if (at < 0 || at >= static_cast<std::int64_t>(m_valueDense.size())) {
            return nullptr;
        }
        std::int32_t index = m_valueDense[static_cast<std::size_t>(at)];
        return index == 0 ? nullptr : &values[static_cast<std::size_t>(index - 1)];
    }
    auto it = m_valueByNumber.find(number);
    return it == m_valueByNumber.end() ? nullptr : &values[it->second];
}

void PbType::SetKeyIds(const std::vector<const void*>& ids, std::uint64_t epoch) {
    m_keyEpoch = epoch;
    std::size_t size = 4;
    while (size < ids.size() * 2) {
        size *= 2;
    }
    m_keySlots.assign(size, {nullptr, -1});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t k = KeyHash(ids[i]) & (size - 1);; k = (k + 1) & (size - 1)) {
            if (m_keySlots[k].first == nullptr) {
                m_keySlots[k] = {ids[i], static_cast<int>(i)};
                break;
            }
        }
    }
}

void PbType::Index() {
    m_keySlots.clear();
    std::sort(fields.begin(), fields.end(),
              [](const PbField& a, const PbField& b) { return a.number < b.number; });
    m_dense.clear();
    m_sparse.clear();
    m_byName.clear();
    m_valueByName.clear();
    m_valueByNumber.clear();
    std::int32_t highest = fields.empty() ? 0 : fields.back().number;
    bool dense = highest <= static_cast<std::int32_t>(4 * fields.size() + 64);
    if (dense) {
        m_dense.assign(static_cast<std::size_t>(highest) + 1, 0);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (dense) {
            m_dense[static_cast<std::size_t>(fields[i].number)] = static_cast<std::int32_t>(i + 1);
        } else {
            m_sparse.emplace(static_cast<std::uint32_t>(fields[i].number), i);
        }
        m_byName.emplace(fields[i].name, i);
    }
    m_valueDense.clear();
    std::int64_t low = INT32_MAX;
    std::int64_t high = INT32_MIN;
    for (std::size_t i = 0; i < values.size(); ++i) {
        m_valueByName.emplace(values[i].name, i);
        // The first of several names of one number (allow_alias) is the one decoded.
        m_valueByNumber.emplace(values[i].number, i);
        low = std::min<std::int64_t>(low, values[i].number);
        high = std::max<std::int64_t>(high, values[i].number);
    }
    if (!values.empty() && high - low <= static_cast<std::int64_t>(4 * values.size() + 64)) {
        m_valueLow = static_cast<std::int32_t>(low);
        m_valueDense.assign(static_cast<std::size_t>(high - low + 1), 0);
        for (std::size_t i = values.size(); i-- > 0;) {
            m_valueDense[static_cast<std::size_t>(values[i].number - low)] =
                static_cast<std::int32_t>(i + 1);
        }
    }
}

namespace {

std::string Join(const std::string& scope, const std::string& name) {
    return scope + "." + name;
}

std::string Qualified(const std::string& typeName) {
    return !typeName.empty() && typeName[0] == '.' ? typeName : "." + typeName;
}

std::string BaseName(const std::string& fullName) {
    std::size_t dot = fullName.rfind('.');
    return dot == std::string::npos ? fullName : fullName.substr(dot + 1);
}

// Offset where a top-level walk of `bytes` as wire format stops being sound.
std::size_t WireErrorOffset(std::string_view bytes) {
    WireReader reader(bytes.data(), bytes.size());
    std::size_t last = 0;
    try {
        std::uint32_t number = 0;
        WireType type = WireType::Varint;
        while (true) {
            last = reader.Offset();
            if (!reader.ReadTag(&number, &type)) {
                break;
            }
            reader.SkipValue(number, type, 0);
        }
    } catch (const WireError&) {
        return last;
    }
    return bytes.size();
}

}  // namespace

PbType* PbSchema::Intern(const std::string& fullName) {
    auto it = m_types.find(fullName);
    if (it != m_types.end()) {
        return it->second.get();
    }
    auto type = std::make_unique<PbType>();
    type->name = fullName;
    type->basename = BaseName(fullName);
    PbType* raw = type.get();
    m_lookup.emplace(fullName, raw);
    if (!fullName.empty() && fullName[0] == '.') {
        m_lookup.emplace(fullName.substr(1), raw);
    }
    m_types.emplace(fullName, std::move(type));
    m_order.push_back(raw);
    return raw;
}

PbType* PbSchema::Find(std::string_view name) const {
    auto it = m_lookup.find(name);
    if (it == m_lookup.end() || !it->second->defined) {
        return nullptr;
    }
    return it->second;
}

std::vector<PbType*> PbSchema::Types() const {
    std::vector<PbType*> out;
    for (PbType* type : m_order) {
        if (type->defined) {
            out.push_back(type);
        }
    }
    return out;
}

void PbSchema::Clear() {
    for (PbType* type : m_order) {
        type->defined = false;
        type->fields.clear();
        type->values.clear();
        type->oneofs.clear();
        type->Index();
    }
    ++m_generation;
}

void PbSchema::Clear(std::string_view name) {
    PbType* type = Find(name);
    if (type != nullptr) {
        type->defined = false;
        type->fields.clear();
        type->values.clear();
        type->oneofs.clear();
        type->Index();
        ++m_generation;
    }
}

namespace {

struct Loader {
    PbSchema* schema;
    std::function<PbType*(const std::string&)> intern;
    std::vector<std::pair<PbType*, const gpb::FieldDescriptorProto*>> extensions;

    PbField MakeField(const gpb::FieldDescriptorProto& proto, bool proto3,
                      const std::vector<bool>& syntheticOneof) {
        PbField field;
        field.name = proto.name();
        field.number = proto.number();
        field.type = static_cast<PbFieldType>(proto.type());
        field.label = static_cast<PbLabel>(proto.label());
        if (proto.has_type_name() &&
            (field.type == PbFieldType::Message || field.type == PbFieldType::Enum ||
             field.type == PbFieldType::Group)) {
            field.ref = intern(Qualified(proto.type_name()));
        }
        if (proto.has_default_value()) {
            field.defaultText = proto.default_value();
        }
        bool synthetic = false;
        if (proto.has_oneof_index() && proto.oneof_index() >= 0 &&
            static_cast<std::size_t>(proto.oneof_index()) < syntheticOneof.size()) {
            synthetic = syntheticOneof[static_cast<std::size_t>(proto.oneof_index())];
            if (!synthetic) {
                field.oneofIndex = proto.oneof_index();
            }
        }
        if (field.Repeated() && PbPackable(field.type)) {
            if (proto.options().has_packed()) {
                field.packed = proto.options().packed();
            } else {
                field.packed = proto3;
            }
        }
        bool isMessage = field.type == PbFieldType::Message || field.type == PbFieldType::Group;
        field.hasPresence = !(proto3 && !field.Repeated() && !isMessage && field.oneofIndex < 0 &&
                              !proto.proto3_optional() && !synthetic);
        return field;
    }

    void AddMessage(const gpb::DescriptorProto& proto, const std::string& scope, bool proto3) {
        std::string fullName = Join(scope, proto.name());
        PbType* type = intern(fullName);
        type->defined = true;
        type->proto3 = proto3;
        type->kind = proto.options().map_entry() ? PbType::Kind::Map : PbType::Kind::Message;
        type->fields.clear();
        type->values.clear();
        type->oneofs.clear();
        std::vector<bool> synthetic(static_cast<std::size_t>(proto.oneof_decl_size()), true);
        for (const auto& field : proto.field()) {
            if (field.has_oneof_index() && !field.proto3_optional() && field.oneof_index() >= 0 &&
                field.oneof_index() < proto.oneof_decl_size()) {
                synthetic[static_cast<std::size_t>(field.oneof_index())] = false;
            }
        }
        for (const auto& oneof : proto.oneof_decl()) {
            type->oneofs.push_back(oneof.name());
        }
        for (const auto& field : proto.field()) {
            type->fields.push_back(MakeField(field, proto3, synthetic));
        }
        for (const auto& nested : proto.nested_type()) {
            AddMessage(nested, fullName, proto3);
        }
        for (const auto& nested : proto.enum_type()) {
            AddEnum(nested, fullName);
        }
        for (const auto& extension : proto.extension()) {
            extensions.emplace_back(nullptr, &extension);
        }
        type->Index();
    }

    void AddEnum(const gpb::EnumDescriptorProto& proto, const std::string& scope) {
        PbType* type = intern(Join(scope, proto.name()));
        type->defined = true;
        type->kind = PbType::Kind::Enum;
        type->fields.clear();
        type->oneofs.clear();
        type->values.clear();
        for (const auto& value : proto.value()) {
            type->values.push_back(PbEnumValue{value.name(), value.number()});
        }
        type->Index();
    }
};

bool ValidField(const gpb::FieldDescriptorProto& field) {
    if (field.number() < 1 || field.number() > 0x1fffffff || field.type() < 1 ||
        field.type() > 18 || field.label() < 1 || field.label() > 3) {
        return false;
    }
    auto type = static_cast<PbFieldType>(field.type());
    bool named =
        type == PbFieldType::Message || type == PbFieldType::Enum || type == PbFieldType::Group;
    return !named || !field.type_name().empty();
}

// Whether every field of a message (and of its nested messages) can be walked: a number in
// range, a known type and label, and a type name where the type needs one. libprotobuf's
// parser checks only the wire format of the descriptors.
bool ValidMessage(const gpb::DescriptorProto& message, int depth) {
    if (depth > MAX_DEPTH) {
        return false;
    }
    for (const auto& field : message.field()) {
        if (!ValidField(field)) {
            return false;
        }
    }
    for (const auto& field : message.extension()) {
        if (!ValidField(field)) {
            return false;
        }
    }
    for (const auto& nested : message.nested_type()) {
        if (!ValidMessage(nested, depth + 1)) {
            return false;
        }
    }
    return true;
}

bool ValidSet(const gpb::FileDescriptorSet& set) {
    for (const auto& file : set.file()) {
        for (const auto& message : file.message_type()) {
            if (!ValidMessage(message, 0)) {
                return false;
            }
        }
        for (const auto& field : file.extension()) {
            if (!ValidField(field)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool PbSchema::Load(std::string_view bytes, std::size_t* errorOffset) {
    gpb::FileDescriptorSet set;
    bool parsed = false;
    if (bytes.size() <= static_cast<std::size_t>(INT32_MAX)) {
        // libprotobuf logs what it refuses (text that is not UTF-8, for one) to standard
        // error; the result says enough here.
        gpb::LogHandler* previous = gpb::SetLogHandler(nullptr);
        parsed = set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
        gpb::SetLogHandler(previous);
    }
    if (!parsed) {
        if (errorOffset != nullptr) {
            *errorOffset = WireErrorOffset(bytes);
        }
        return false;
    }
    if (!ValidSet(set)) {
        if (errorOffset != nullptr) {
            *errorOffset = bytes.size();
        }
        return false;
    }
    Loader loader{this, [this](const std::string& name) { return Intern(name); }, {}};
    std::vector<std::pair<bool, const gpb::FieldDescriptorProto*>> extensions;
    for (const auto& file : set.file()) {
        bool proto3 = file.syntax() == "proto3";
        std::string scope = file.package().empty() ? std::string() : "." + file.package();
        for (const auto& message : file.message_type()) {
            loader.AddMessage(message, scope, proto3);
        }
        for (const auto& nested : file.enum_type()) {
            loader.AddEnum(nested, scope);
        }
        for (const auto& extension : file.extension()) {
            extensions.emplace_back(proto3, &extension);
        }
        for (const auto& [unused, extension] : loader.extensions) {
            extensions.emplace_back(proto3, extension);
        }
        loader.extensions.clear();
    }
    // Extensions become fields of the message they extend.
    for (const auto& [proto3, extension] : extensions) {
        PbType* target = Intern(Qualified(extension->extendee()));
        PbField field = loader.MakeField(*extension, proto3, {});
        field.hasPresence = true;
        auto same = std::find_if(target->fields.begin(), target->fields.end(),
                                 [&](const PbField& f) { return f.number == field.number; });
        if (same != target->fields.end()) {
            *same = std::move(field);
        } else {
            target->fields.push_back(std::move(field));
        }
        target->Index();
    }
    // Map fields: repeated fields of map-entry types.
    for (PbType* type : m_order) {
        for (PbField& field : type->fields) {
            field.isMap = field.Repeated() && field.ref != nullptr &&
                          field.type == PbFieldType::Message &&
                          field.ref->kind == PbType::Kind::Map;
            if (field.type == PbFieldType::Group && field.ref != nullptr) {
                field.ref->isGroup = true;
            }
        }
    }
    ++m_generation;
    if (errorOffset != nullptr) {
        *errorOffset = bytes.size();
    }
    return true;
}

}  // namespace codec
