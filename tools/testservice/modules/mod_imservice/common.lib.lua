-- Names shared by both halves of the module: the app key and how accounts and rooms are named.
local jid_split = require "util.jid".split;

local app_key = module:get_option_string("service_app_key", "brevano#app"):lower();
local chat_domain = module:get_option_string("service_chat_domain");
local group_domain = module:get_option_string("service_group_domain");

local common = {
	app_key = app_key;
	app_path = app_key:gsub("#", "/");   -- "org/app"
	prefix = app_key .. "_";             -- the user part of every account and room starts with it
	chat_domain = chat_domain;
	group_domain = group_domain;
	receipts_xmlns = "urn:xmpp:receipts";
	muc_user_xmlns = "http://jabber.org/protocol/muc#user";
};

-- "org#app_alice@C" -> "alice"; an address of another form gives its user part unchanged.
function common.account_name(jid)
	local node = jid_split(jid) or "";
	if node:sub(1, #common.prefix) == common.prefix then
		return node:sub(#common.prefix + 1);
	end
	return node;
end

-- A receipt of any kind (received, read, delivered), as opposed to a chat or a group chat: the
-- clients answer every message with one, and a bounce of it would fail the answered message.
local RECEIPT_NAMES = { received = true, acked = true, delivery = true };
function common.is_receipt(stanza)
	local kind = stanza.attr.type;
	if kind == "chat" or kind == "groupchat" then return false; end
	for tag in stanza:childtags(nil, common.receipts_xmlns) do
		if RECEIPT_NAMES[tag.name] then return true; end
	end
	return false;
end

-- Whether the address is the room's only owner.
function common.is_only_owner(room, address)
	for owner in room:each_affiliation("owner") do
		if owner ~= address then return false; end
	end
	return true;
end

-- The account's user part for a REST user name: nodeprep lower-cases it.
function common.node_for(username)
	return common.prefix .. username;
end

return common;
