-- Block lists (privacy lists) applied to every delivery of the chat domain.
--
-- The stock privacy module checks an incoming stanza against the session with the highest
-- presence priority only, so a user whose clients never send presence, or who is offline, is
-- never protected. Here the list in force (the session's active list, else the default list;
-- offline the default list) is applied to each bound session and to offline storage, for the bare
-- and the full address alike. Receipts are never answered with an error: a denied receipt is
-- dropped, whichever side's list denies it.

local st = require "util.stanza";
local jid = require "util.jid";
local rostermanager = require "core.rostermanager";

local common = module:require("common");

local host = module.host;
local user_sessions = prosody.hosts[host].sessions;
local bare_sessions, full_sessions = prosody.bare_sessions, prosody.full_sessions;
local stored_lists = module:open_store("privacy"); -- the stock privacy module's store

local privacy = {};

local function lists_of(username)
	local user = user_sessions[username];
	return user and user.privacy_lists or stored_lists:get(username);
end

-- The list that applies to a session of the user, or to the user while offline (no session).
local function list_in_force(username, session)
	local lists = lists_of(username);
	if not lists or type(lists.lists) ~= "table" then return nil; end
	local name = session and session.activePrivacyList or lists.default;
	return name and lists.lists[name];
end

-- Whether the item covers this kind of stanza: an item without children covers every kind.
local function covers(item, stanza, incoming)
	local message, iq, presence_in, presence_out = item.message, item.iq, item["presence-in"], item["presence-out"];
	if not (message or iq or presence_in or presence_out) then return true; end
	if stanza.name == "message" then return message; end
	if stanza.name == "iq" then return iq; end
	if stanza.name == "presence" then
		if incoming then return presence_in; end
		return presence_out;
	end
	return false;
end

local function roster_item(username, peer_bare)
	local roster = rostermanager.load_roster(username, host);
	return roster and roster[peer_bare];
end

-- Whether the item names the peer (an address of any of the four forms, a roster group or a
-- subscription state); an item without type names everyone.
local function names(item, username, peer)
	if item.type == nil then return true; end
	local node, domain, resource = jid.split(peer);
	if not domain then return false; end
	local bare = jid.join(node, domain);
	if item.type == "jid" then
		local value = item.value and (jid.prep(item.value) or item.value);
		return value ~= nil and (value == peer or value == bare or value == domain
			or (resource ~= nil and value == domain .. "/" .. resource));
	elseif item.type == "group" then
		local entry = roster_item(username, bare);
		return entry ~= nil and entry.groups ~= nil and entry.groups[item.value] == true;
	elseif item.type == "subscription" then
		local entry = roster_item(username, bare);
		return (entry and entry.subscription or "none") == item.value;
	end
	return false;
end

-- Whether the user's list in force for the session (nil: offline) denies this stanza between the
-- user and the peer. The first item, in ascending order, that covers and names decides.
local function denies(username, session, stanza, peer, incoming)
	if not peer or jid.bare(peer) == username .. "@" .. host then return false; end
	local list = list_in_force(username, session);
	if not list or type(list.items) ~= "table" then return false; end
	for _, item in ipairs(list.items) do
		if covers(item, stanza, incoming) and names(item, username, peer) then
			return item.action == "deny";
		end
	end
	return false;
end

-- Whether a bound session's list refuses a stanza addressed to its user.
function privacy.session_refuses(session, stanza)
	return denies(session.username, session, stanza, stanza.attr.from, true);
end

-- Whether the addressee refuses the stanza: the session of a full address when it is bound;
-- otherwise every bound session of the account (a bare address reaches those that accept it),
-- or, with none bound, the default list that guards offline storage.
function privacy.addressee_refuses(stanza)
	local to = stanza.attr.to;
	local node, to_host, resource = jid.split(to);
	if not node or to_host ~= host then return false; end
	local session = resource and full_sessions[to];
	if session then return privacy.session_refuses(session, stanza); end
	local user = bare_sessions[node .. "@" .. host];
	local bound = false;
	for _, candidate in pairs(user and user.sessions or {}) do
		if candidate.resource then
			bound = true;
			if not privacy.session_refuses(candidate, stanza) then return false; end
		end
	end
	if bound then return true; end
	return denies(node, nil, stanza, stanza.attr.from, true);
end

-- What happens to a refused stanza: a receipt, a group chat, an error or a presence disappears;
-- anything else is answered with service-unavailable (XEP-0016), through the given reply.
local function refuse(stanza, reply)
	if common.is_receipt(stanza) or stanza.name == "presence" then return true; end
	local kind = stanza.attr.type;
	if kind == "groupchat" or kind == "error" or kind == "result" or kind == "headline" then return true; end
	if reply then reply(st.error_reply(stanza, "cancel", "service-unavailable")); end
	return true;
end

-- A client's message, before anything else (the acknowledgement, the stock privacy check): the
-- sender's own list, then the addressee's. A refused chat is bounced under the client's id,
-- without an acknowledgement; a refused receipt is dropped.
local function check_outgoing_message(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username or stanza.attr.type == "error" then return; end
	if denies(origin.username, origin, stanza, stanza.attr.to, false) or privacy.addressee_refuses(stanza) then
		module:log("debug", "Message from %s to %s refused by a block list", origin.full_jid, stanza.attr.to);
		return refuse(stanza, origin.send);
	end
end
module:hook("pre-message/bare", check_outgoing_message, 600);
module:hook("pre-message/full", check_outgoing_message, 600);

-- Every stanza for an account of this domain, from clients, rooms or the server's components,
-- before the stock handlers: presence (subscription requests included) and messages from a
-- refused sender disappear (a client's refused chat was bounced before), requests are refused.
local function check_incoming(event)
	local stanza = event.stanza;
	if not privacy.addressee_refuses(stanza) then return; end
	module:log("debug", "%s from %s to %s refused by a block list", stanza.name, stanza.attr.from, stanza.attr.to);
	if stanza.name == "iq" then return refuse(stanza, event.origin.send); end
	return true;
end
for _, kind in ipairs({ "message", "presence", "iq" }) do
	module:hook(kind .. "/bare", check_incoming, 600);
	module:hook(kind .. "/full", check_incoming, 600);
end

return privacy;
