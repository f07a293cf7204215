#!/usr/bin/env python3
"""Writes the C++ of one typed XML binding from its table (see README.md).

usage: bindgen.py TABLE OUTDIR   ->  OUTDIR/<Unit>.h, OUTDIR/<Unit>.cpp
"""
import os
import re
import sys

OPTIONS = {
    "lookup": {"registered": "Registered", "local": "Local"},
    "listitems": {"parentprefix": "ParentPrefix", "registered": "Registered"},
    "insert": {"append": "AppendPastEnd", "error": "Error"},
    "emptytext": {"newroot": "NewRoot", "error": "Error"},
    "names": {"exact": None, "capitalize": None},
    "prefix": {"static": None, "dynamic": None, "document": None},
}
ATTR_KINDS = {
    "text": ("std::string", "const std::string&", "AttrText", "SetAttrText"),
    "int": ("std::int32_t", "std::int32_t", "AttrInt", "SetAttrInt"),
    "int16": ("std::int16_t", "std::int16_t", "AttrInt16", "SetAttrInt"),
    "textvalue": ("std::string", "const std::string&", "AttrValueText", "SetAttrText"),
}
IDENT = re.compile(r"^[^\W\d]\w*$")


class TableError(Exception):
    pass


class Member:
    def __init__(self, kind, xml, prop, **kw):
        self.kind = kind  # attr, child, list, text, textlist, items
        self.xml = xml
        self.prop = prop
        self.__dict__.update(kw)


class Type:
    def __init__(self, name, kind, line, itemtag=None, itemtype=None, itemprop=None):
        self.name = name
        self.kind = kind  # node, collection, list, textlist
        self.line = line
        self.itemtag = itemtag
        self.itemtype = itemtype
        self.itemprop = itemprop
        self.members = []


class Unit:
    def __init__(self):
        self.name = None
        self.options = {"lookup": "registered", "listitems": "registered", "insert": "append",
                        "emptytext": "error", "names": "exact", "prefix": "static"}
        self.root = None  # (tag, type, ns)
        self.load = None  # (func, prefix param or None)
        self.new = None  # (func, flag param or None)
        self.types = {}
        self.order = []


def local_part(tag):
    return tag.split(":", 1)[-1]


def c_string(s):
    out = []
    for b in s.encode("utf-8"):
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= b < 127:
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def split_options(tokens):
    plain, keyed = [], {}
    for t in tokens:
        if "=" in t and not t.startswith("="):
            k, v = t.split("=", 1)
            if re.match(r"^[a-z]+$", k):
                keyed[k] = v
                continue
        plain.append(t)
    return plain, keyed


def parse(path):
    unit = Unit()
    current = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for no, raw in enumerate(lines, 1):
        line = re.sub(r"(^|\s)#.*$", "", raw).strip()
        if not line:
            continue
        tok = line.split()
        word, args = tok[0], tok[1:]

        def fail(msg):
            raise TableError("%s:%d: %s" % (path, no, msg))

        def prop_name(xml, override=None):
            p = override or local_part(xml)
            if not override and unit.options["names"] == "capitalize":
                p = p[:1].upper() + p[1:]
            if not IDENT.match(p):
                fail("not a C++ name: %r" % p)
            return p

        if word == "unit":
            unit.name = args[0]
        elif word == "options":
            for a in args:
                k, _, v = a.partition("=")
                if k not in OPTIONS or v not in OPTIONS[k]:
                    fail("unknown option %r" % a)
                unit.options[k] = v
        elif word == "root":
            plain, keyed = split_options(args)
            if len(plain) != 2:
                fail("root <tag> <Type> [ns=<uri>]")
            unit.root = (plain[0], plain[1], keyed.get("ns", ""))
        elif word == "load":
            unit.load = (args[0], args[1] if len(args) > 1 else None)
        elif word == "new":
            unit.new = (args[0], args[1] if len(args) > 1 else None)
        elif word in ("node", "collection"):
            plain, keyed = split_options(args)
            if not plain:
                fail("%s <Type> ..." % word)
            name = plain[0]
            if name in unit.types:
                fail("type %s defined twice" % name)
            if word == "node":
                current = Type(name, "node", no)
            else:
                if len(plain) < 2:
                    fail("collection <Type> <itemtag> [<ItemType>] [prop=<Prop>]")
                itemtag = plain[1]
                itemtype = plain[2] if len(plain) > 2 else local_part(itemtag)
                current = Type(name, "collection", no, itemtag, itemtype, prop_name(itemtag, keyed.get("prop")))
            unit.types[name] = current
            unit.order.append(name)
        elif current is None:
            fail("%s outside a node or collection" % word)
        elif word == "attr":
            for a in args:
                xml, _, prop = a.partition("=")
                xml, _, kind = xml.partition(":")
                kind = kind or "text"
                if kind not in ATTR_KINDS:
                    fail("unknown attribute kind %r" % kind)
                current.members.append(Member("attr", xml, prop_name(xml, prop or None), vkind=kind))
        elif word in ("child", "list"):
            plain, keyed = split_options(args)
            if not plain:
                fail("%s <tag> [<Type>] ..." % word)
            tag = plain[0]
            typ = plain[1] if len(plain) > 1 else local_part(tag)
            m = Member(word, tag, prop_name(tag, keyed.get("prop")), type=typ, flag=keyed.get("if"))
            if word == "list":
                m.listtype = keyed.get("list", typ + "List")
            current.members.append(m)
        elif word == "text":
            plain, keyed = split_options(args)
            current.members.append(Member("text", plain[0], prop_name(plain[0], keyed.get("prop"))))
        elif word == "textlist":
            plain, keyed = split_options(args)
            if len(plain) != 2:
                fail("textlist <tag> <ListType> [prop=<Prop>]")
            current.members.append(Member("textlist", plain[0], prop_name(plain[0], keyed.get("prop")),
                                          listtype=plain[1]))
        elif word == "items":
            if current.kind != "collection":
                fail("items in a node")
            current.members.append(Member("items", current.itemtag, current.itemprop))
        else:
            fail("unknown line %r" % word)
    check(unit, path)
    return unit


def check(unit, path):
    def fail(msg):
        raise TableError("%s: %s" % (path, msg))

    if not unit.name or not IDENT.match(unit.name):
        fail("missing unit")
    if os.path.splitext(os.path.basename(path))[0] != unit.name:
        fail("the table must be named %s.binding" % unit.name)
    if not unit.root or not unit.load:
        fail("missing root or load")
    dynamic = unit.options["prefix"] != "static"
    if dynamic and (not unit.load[1] or unit.new):
        fail("a unit with a run-time prefix has Load(XmlText, Prefix) and no New")
    if not dynamic and unit.load[1]:
        fail("Load takes a prefix only with prefix=dynamic or prefix=document")
    flag = unit.new[1] if unit.new else None
    if unit.root[1] not in unit.types:
        fail("root type %s is not defined" % unit.root[1])
    lists = {}
    for tname in list(unit.order):
        t = unit.types[tname]
        if t.kind == "collection" and not any(m.kind == "items" for m in t.members):
            # by default the item getter follows the attributes
            pos = next((i for i, m in enumerate(t.members) if m.kind != "attr"), len(t.members))
            t.members.insert(pos, Member("items", t.itemtag, t.itemprop))
        if t.kind == "collection" and t.itemtype not in unit.types:
            fail("%s: item type %s is not defined" % (tname, t.itemtype))
        seen = set()
        for m in t.members:
            if m.prop in seen:
                fail("%s: member %s twice" % (tname, m.prop))
            seen.add(m.prop)
            if m.kind in ("child", "list") and m.type not in unit.types:
                fail("%s: type %s of %s is not defined" % (tname, m.type, m.xml))
            if getattr(m, "flag", None) and m.flag != flag:
                fail("%s: flag %s is not the parameter of New" % (tname, m.flag))
            if m.kind in ("list", "textlist"):
                item = m.type if m.kind == "list" else None
                prev = lists.get(m.listtype)
                if prev and prev != (m.kind, item):
                    fail("list type %s used for different items" % m.listtype)
                if m.listtype in unit.types:
                    fail("list type %s clashes with an element type" % m.listtype)
                lists[m.listtype] = (m.kind, item)
        if len([m for m in t.members if m.kind in ("child", "list", "items")]) > 64:
            fail("%s: more than 64 registrations" % tname)
    unit.lists = lists


def generate(unit, table_name):
    ns = "brl::" + unit.name
    X = "::brl::xml::"
    h, c = [], []
    head = "// Generated by tools/bindgen from %s. Do not edit." % table_name
    h += [head, "#pragma once", "#include <cstdint>", "#include <memory>", "#include <string>", "",
          '#include "platform/xml/XmlBinding.h"', "", "namespace %s {" % ns, ""]
    # a list type follows its item type (a text list its first owner)
    names = []
    for n in unit.order:
        names.append(n)
        for m in unit.types[n].members:
            if m.kind == "textlist" and m.listtype not in names:
                names.append(m.listtype)
        for lname, (kind, item) in sorted(unit.lists.items()):
            if kind == "list" and item == n:
                names.append(lname)
    for n in names:
        h.append("class TXML%s;" % n)
        h.append("using IXML%s = TXML%s;" % (n, n))
    h.append("")

    def sp(t):
        return "std::shared_ptr<IXML%s>" % t

    decls, defs = {}, {}
    for tname in unit.order:
        t = unit.types[tname]
        cls = "TXML" + tname
        getters, setters, extra = [], [], []
        for m in t.members:
            if m.kind == "attr":
                ret, arg, get, put = ATTR_KINDS[m.vkind]
                getters.append(("%s Get_%s()" % (ret, m.prop),
                                "return A::%s(*this, %s);" % (get, c_string(m.xml))))
                setters.append(("void Set_%s(%s Value)" % (m.prop, arg),
                                "A::%s(*this, %s, Value);" % (put, c_string(m.xml))))
            elif m.kind == "text":
                getters.append(("std::string Get_%s()" % m.prop, "return A::ChildText(*this, %s);" % c_string(m.xml)))
                setters.append(("void Set_%s(const std::string& Value)" % m.prop,
                                "A::SetChildText(*this, %s, Value);" % c_string(m.xml)))
            elif m.kind == "child":
                getters.append(("%s Get_%s()" % (sp(m.type), m.prop),
                                "return A::Child<TXML%s>(*this, %s);" % (m.type, c_string(m.xml))))
            elif m.kind in ("list", "textlist"):
                idx = [x for x in t.members if x.kind in ("list", "textlist")].index(m)
                getters.append(("%s Get_%s()" % (sp(m.listtype), m.prop),
                                "return A::List<TXML%s>(*this, %d);" % (m.listtype, idx)))
            elif m.kind == "items":
                getters.append(("%s Get_%s(int Index)" % (sp(t.itemtype), m.prop),
                                "return A::Get<TXML%s>(*this, Index);" % t.itemtype))
        if t.kind == "collection":
            extra.append(("%s Add()" % sp(t.itemtype), "return A::Add<TXML%s>(*this);" % t.itemtype))
            extra.append(("%s Insert(int Index)" % sp(t.itemtype),
                          "return A::Insert<TXML%s>(*this, Index);" % t.itemtype))
        base = "TXMLNodeCollection" if t.kind == "collection" else "TXMLNode"
        decls[tname] = (cls, base, getters + setters + extra)
    for lname, (kind, item) in sorted(unit.lists.items()):
        cls = "TXML" + lname
        if kind == "list":
            ops = [("%s Add()" % sp(item), "return A::Add<TXML%s>(*this);" % item),
                   ("%s Insert(int Index)" % sp(item), "return A::Insert<TXML%s>(*this, Index);" % item),
                   ("%s Get_Item(int Index)" % sp(item), "return A::Get<TXML%s>(*this, Index);" % item)]
        else:
            ops = [(X + "NodePtr Add(const std::string& Value)", "return A::AddTextItem(*this, Value);"),
                   (X + "NodePtr Insert(int Index, const std::string& Value)",
                    "return A::InsertTextItem(*this, Index, Value);"),
                   ("std::string Get_Item(int Index)", "return A::TextItem(*this, Index);")]
        decls[lname] = (cls, "TXMLNodeCollection", ops)

    for n in names:
        cls, base, ops = decls[n]
        h.append("class %s final : public %s%s {" % (cls, X, base))
        h.append("public:")
        h.append("    static const %sTypeInfo kType;" % X)
        for sig, _ in ops:
            h.append("    %s;" % sig)
        h.append("};")
        h.append("")

    root_tag, root_type, root_ns = unit.root
    dynamic = unit.options["prefix"] == "dynamic"
    per_document = unit.options["prefix"] == "document"
    load_sig = "%s %s(const std::string& XmlText%s)" % (
        sp(root_type), unit.load[0], ", const std::string& %s" % unit.load[1] if unit.load[1] else "")
    h.append(load_sig + ";")
    new_sig = None
    if unit.new:
        new_sig = "%s %s(%s)" % (sp(root_type), unit.new[0], "bool %s" % unit.new[1] if unit.new[1] else "")
        h.append(new_sig + ";")
    h += ["", "}  // namespace %s" % ns, ""]

    # ---- source
    o = unit.options
    c += [head, '#include "%s.h"' % unit.name, "",
          "namespace %s {" % ns, "", "namespace {", "", "using A = %sBindingAccess;" % X,
          "using B = %sBindingInfo;" % X, "using %sTChildReg;" % X, "using %sTListDef;" % X,
          "using %sTKind;" % X, ""]
    flag = unit.new[1] if unit.new else None
    if dynamic:
        c += ["thread_local std::string gPrefix;", "const std::string& Prefix() { return gPrefix; }", ""]
    if flag:
        c += ["thread_local bool g%s = true;" % flag, "bool %sOn() { return g%s; }" % (flag, flag), ""]
    c.append("const B kBinding = {%s, B::Lookup::%s, B::ListItems::%s, B::Insert::%s, B::EmptyText::%s, %s%s};" % (
        c_string(unit.name), OPTIONS["lookup"][o["lookup"]], OPTIONS["listitems"][o["listitems"]],
        OPTIONS["insert"][o["insert"]], OPTIONS["emptytext"][o["emptytext"]],
        "&Prefix" if dynamic else "nullptr", ", true" if per_document else ""))
    c.append("")
    type_defs = []
    for tname in unit.order:
        t = unit.types[tname]
        regs = []
        for m in t.members:
            if m.kind in ("child", "list"):
                regs.append("{%s, &TXML%s::kType, %s}" % (c_string(m.xml), m.type,
                                                          "&%sOn" % m.flag if m.flag else "nullptr"))
            elif m.kind == "items":
                regs.append("{%s, &TXML%s::kType, nullptr}" % (c_string(t.itemtag), t.itemtype))
        lists = []
        for m in t.members:
            if m.kind == "list":
                lists.append("{&TXML%s::kType, &TXML%s::kType, %s}" % (m.listtype, m.type, c_string(m.xml)))
            elif m.kind == "textlist":
                lists.append("{&TXML%s::kType, nullptr, %s}" % (m.listtype, c_string(m.xml)))
        if regs:
            c.append("const TChildReg kRegs%s[] = {%s};" % (tname, ", ".join(regs)))
        if lists:
            c.append("const TListDef kLists%s[] = {%s};" % (tname, ", ".join(lists)))
        kind = "Collection" if t.kind == "collection" else "Node"
        item = (c_string(t.itemtag), "&TXML%s::kType" % t.itemtype) if t.kind == "collection" else ("nullptr", "nullptr")
        type_defs.append("const %sTypeInfo TXML%s::kType = {%s, &kBinding, TKind::%s, &%sMakeNode<TXML%s>, %s, %d, %s, %d, %s, %s};" % (
            X, tname, c_string("TXML" + tname), kind, X, tname,
            "kRegs" + tname if regs else "nullptr", len(regs), "kLists" + tname if lists else "nullptr", len(lists),
            item[0], item[1]))
    for lname, (kind, item) in sorted(unit.lists.items(), key=lambda kv: names.index(kv[0])):
        type_defs.append("const %sTypeInfo TXML%s::kType = {%s, &kBinding, TKind::%s, &%sMakeNode<TXML%s>, nullptr, 0, nullptr, 0, nullptr, nullptr};" % (
            X, lname, c_string("TXML" + lname), "List" if kind == "list" else "TextList", X, lname))
    c += ["", "}  // namespace", ""] + type_defs + [""]
    for n in names:
        cls, _, ops = decls[n]
        for sig, body in ops:
            ret, rest = split_signature(sig)
            c.append("%s %s::%s { %s }" % (ret, cls, rest, body))
        c.append("")
    root_expr = "{%s, &TXML%s::kType, %s}" % (c_string(root_tag), root_type, c_string(root_ns))
    if dynamic:
        c += [load_sig + " {", "    gPrefix = %s;" % unit.load[1],
              "    std::string tag = gPrefix + %s;" % c_string(root_tag),
              "    return %sCast<TXML%s>(A::Load(XmlText, {tag.c_str(), &TXML%s::kType, %s}));" % (
                  X, root_type, root_type, c_string(root_ns)), "}", ""]
    elif per_document:
        c += [load_sig + " {",
              "    std::string tag = %s + %s;" % (unit.load[1], c_string(root_tag)),
              "    return %sCast<TXML%s>(A::Load(XmlText, {tag.c_str(), &TXML%s::kType, %s}, %s));" % (
                  X, root_type, root_type, c_string(root_ns), unit.load[1]), "}", ""]
    else:
        c += [load_sig + " {", "    return %sCast<TXML%s>(A::Load(XmlText, %s));" % (X, root_type, root_expr), "}", ""]
    if unit.new:
        body = []
        if flag:
            body.append("    %sTFlagScope scope(g%s, %s);" % (X, flag, flag))
        body.append("    return %sCast<TXML%s>(A::New(%s));" % (X, root_type, root_expr))
        c += [new_sig + " {"] + body + ["}", ""]
    c += ["}  // namespace %s" % ns, ""]
    return "\n".join(h), "\n".join(c)


def split_signature(sig):
    # "std::shared_ptr<IXMLX> Get_Y(int Index)" -> ("std::shared_ptr<IXMLX>", "Get_Y(int Index)")
    paren = sig.index("(")
    space = sig.rindex(" ", 0, paren)
    return sig[:space], sig[space + 1:]


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    table, outdir = argv[1], argv[2]
    try:
        unit = parse(table)
        header, source = generate(unit, os.path.basename(table))
    except TableError as e:
        sys.stderr.write("bindgen: %s\n" % e)
        return 1
    os.makedirs(outdir, exist_ok=True)
    write(os.path.join(outdir, unit.name + ".h"), header)
    write(os.path.join(outdir, unit.name + ".cpp"), source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
