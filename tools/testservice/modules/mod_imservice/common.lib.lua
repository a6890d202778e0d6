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

-- The account's user part for a REST user name: nodeprep lower-cases it.
function common.node_for(username)
	return common.prefix .. username;
end

return common;
