-- Chat-domain conventions: what the clients of this service expect of message delivery.
--
-- The clients never send initial presence: a bound session counts as available, and offline
-- messages are flushed right after binding. Every chat or group chat with a body is acknowledged
-- with the server's id, forwarded under that id, and a resend of the same client id is
-- acknowledged again without a second delivery, also after a restart. Receipts are accepted and
-- never bounced. Block lists apply to every delivery. Errors carry the legacy numeric code the
-- clients read.

local st = require "util.stanza";
local jid = require "util.jid";
local filters = require "util.filters";
local time = require "util.time";
local usermanager = require "core.usermanager";
local rostermanager = require "core.rostermanager";

local common = module:require("common");
local privacy = module:require("privacy");
local resend = resend; -- loaded once by mod_imservice.lua

local full_sessions, bare_sessions = prosody.full_sessions, prosody.bare_sessions;
local hosts = prosody.hosts;

local RECEIPTS = common.receipts_xmlns;
local MUC = "http://jabber.org/protocol/muc";

-- Server ids: decimal, increasing, unique across restarts (milliseconds times a thousand).
local last_server_id = 0;
local function new_server_id()
	local candidate = math.floor(time.now() * 1000) * 1000;
	last_server_id = math.max(last_server_id + 1, candidate);
	return string.format("%d", last_server_id);
end

local function has_body(stanza)
	local body = stanza:get_child_text("body");
	return body ~= nil and body ~= "";
end

-- XEP-0086: the numeric code of each defined condition.
local legacy_codes = {
	["bad-request"] = "400"; ["conflict"] = "409"; ["feature-not-implemented"] = "501";
	["forbidden"] = "403"; ["gone"] = "302"; ["internal-server-error"] = "500";
	["item-not-found"] = "404"; ["jid-malformed"] = "400"; ["not-acceptable"] = "406";
	["not-allowed"] = "405"; ["not-authorized"] = "401"; ["payment-required"] = "402";
	["recipient-unavailable"] = "404"; ["redirect"] = "302"; ["registration-required"] = "407";
	["remote-server-not-found"] = "404"; ["remote-server-timeout"] = "504";
	["resource-constraint"] = "500"; ["service-unavailable"] = "503";
	["subscription-required"] = "407"; ["undefined-condition"] = "500";
	["unexpected-request"] = "400"; ["policy-violation"] = "406";
};

local function add_legacy_code(stanza)
	local err = stanza:get_child("error");
	if not err or err.attr.code then return; end
	for tag in err:childtags(nil, "urn:ietf:params:xml:ns:xmpp-stanzas") do
		if legacy_codes[tag.name] then
			err.attr.code = legacy_codes[tag.name];
			return;
		end
	end
end

local function error_with_code(stanza, condition, text)
	local reply = st.error_reply(stanza, "cancel", condition, text);
	add_legacy_code(reply);
	return reply;
end

-- Whether the account's session may post to a room: members of every kind, and occupants who
-- may speak in an open room.
local function group_refusal(room_jid, real_jid)
	local group_host = hosts[common.group_domain];
	local muc = group_host and group_host.modules.muc;
	if not muc then return nil; end
	local room = muc.get_room_from_jid(jid.bare(room_jid));
	if not room or room._data.destroyed then
		return "item-not-found", "The group does not exist or has been destroyed";
	end
	local affiliation = room:get_affiliation(real_jid);
	if affiliation == "owner" or affiliation == "admin" or affiliation == "member" then
		return nil;
	end
	local occupant = room:get_occupant_by_real_jid(real_jid);
	if affiliation ~= "outcast" and occupant and (occupant.role == "participant" or occupant.role == "moderator") then
		return nil;
	end
	return "not-acceptable", "You are not a member of this group";
end

local function acknowledge(origin, stanza)
	local client_id = stanza.attr.id;
	if client_id == "" then client_id = nil; end
	local sender = jid.bare(origin.full_jid);
	local server_id = client_id and resend.server_id(sender, client_id);
	local duplicate = server_id ~= nil;
	if not server_id then
		server_id = new_server_id();
		if client_id then resend.remember(sender, client_id, server_id); end
	end
	-- No type: a typed acknowledgement would itself be answered with a receipt.
	origin.send(st.message({ from = module.host, to = origin.full_jid })
		:text_tag("body", "x")
		:tag("received", { xmlns = RECEIPTS, mid = server_id }):text(client_id or server_id):up());
	if duplicate then
		module:log("debug", "Resend of %s from %s acknowledged as %s, not delivered again", client_id, origin.full_jid, server_id);
		return true;
	end
	stanza.attr.id = server_id;
end

local function on_message_from_client(event)
	local origin, stanza = event.origin, event.stanza;
	local kind = stanza.attr.type;
	if kind == "error" or event.to_self then return; end
	local node, host, resource = jid.split(stanza.attr.to);

	-- Receipts to a room, an occupant or an account that does not exist (the read ack of a group
	-- message goes to one) are swallowed: a bounce would fail the acknowledged message.
	if common.is_receipt(stanza) then
		if host == common.group_domain or (host == module.host and node and not usermanager.user_exists(node, host)) then
			return true;
		end
		return;
	end

	if (kind == "chat" or kind == "groupchat") and has_body(stanza) then
		if kind == "groupchat" and host == common.group_domain and node and not resource then
			local condition, text = group_refusal(stanza.attr.to, origin.full_jid);
			if condition then
				origin.send(error_with_code(stanza, condition, text));
				return true;
			end
		elseif host == module.host and node and not usermanager.user_exists(node, host) then
			return; -- not accepted: bounced under the client's id, without an acknowledgement
		end
		return acknowledge(origin, stanza);
	end
end
module:hook("pre-message/bare", on_message_from_client, 100);
module:hook("pre-message/full", on_message_from_client, 100);

-- Delivery: every bound session of the account counts, presence or not.
local function deliver_to_account(bare, origin, stanza)
	local kind = stanza.attr.type;
	if kind == "error" or kind == "headline" then return; end
	local node, host = jid.split(bare);
	local sent, refused = false, false;
	local user = bare_sessions[bare];
	if user then
		for _, session in pairs(user.sessions) do
			if session.resource then
				if privacy.session_refuses(session, stanza) then
					refused = true;
				elseif session.send(stanza) then
					sent = true;
				end
			end
		end
	end
	if sent or refused then return true; end
	if not (node and usermanager.user_exists(node, host)) then
		if kind == "groupchat" then return true; end -- a room's fan-out to a deleted account
		return; -- the stock handler bounces it
	end
	local stored = module:fire_event("message/offline/handle", { username = node, origin = origin, stanza = stanza });
	if not stored and kind ~= "groupchat" then
		origin.send(error_with_code(stanza, "service-unavailable"));
	end
	return true;
end

module:hook("message/bare", function(event)
	local stanza, origin = event.stanza, event.origin;
	return deliver_to_account(stanza.attr.to or (origin.username .. "@" .. origin.host), origin, stanza);
end, 1);

module:hook("message/full", function(event)
	local stanza, origin = event.stanza, event.origin;
	local session = full_sessions[stanza.attr.to];
	if session then
		if session.send(stanza) then return true; end
		return;
	end
	return deliver_to_account(jid.bare(stanza.attr.to), origin, stanza);
end, 1);

-- Right after binding: the offline messages (with their delay marks) and the subscription
-- requests that waited, as the stock server does only on initial presence. On a timer so that
-- the bind result goes out first.
module:hook("resource-bind", function(event)
	local session = event.session;
	module:add_timer(0, function()
		if full_sessions[session.full_jid] ~= session then return; end
		module:fire_event("message/offline/broadcast", { origin = session });
		local roster = session.roster or rostermanager.load_roster(session.username, session.host);
		for from, request in pairs(roster and roster[false].pending or {}) do
			local subscribe = type(request) == "table" and st.deserialize(request) or st.presence();
			subscribe.attr.type, subscribe.attr.from, subscribe.attr.to = "subscribe", from, nil;
			if not privacy.session_refuses(session, subscribe) then session.send(subscribe); end
		end
	end);
end);

-- A new subscription request also reaches the bound sessions that sent no presence (the stock
-- server sends it to available resources only, and stores it for the next initial presence).
module:hook("presence/bare", function(event)
	local stanza = event.stanza;
	if stanza.attr.type ~= "subscribe" or not stanza.attr.to then return; end
	local node, host = jid.split(stanza.attr.to);
	local from = jid.bare(stanza.attr.from or "");
	if host ~= module.host or not node or from == "" then return; end
	if rostermanager.is_contact_subscribed(node, host, from) or rostermanager.is_contact_preapproved(node, host, from)
	or rostermanager.is_contact_pending_in(node, host, from) then
		return; -- answered by the server, or already told
	end
	local user = bare_sessions[node .. "@" .. host];
	for _, session in pairs(user and user.sessions or {}) do
		if session.resource and not session.presence then
			local request = st.clone(stanza);
			request.attr.from, request.attr.to = from, nil;
			session.send(request);
		end
	end
end, 10);

-- Per-session filters: the login reports are consumed, join failures echo the join, and every
-- error carries its legacy code.
local function incoming(stanza, session)
	if session.host ~= module.host or stanza.attr.xmlns then return stanza; end
	local kind = stanza.attr.type;
	if stanza.name == "iq" and kind == "result" and not stanza.attr.id then
		return nil; -- the client's version report
	elseif stanza.name == "presence" and kind == "time_statistics" then
		return nil;
	elseif stanza.name == "presence" and not kind and stanza:get_child("join", MUC) then
		session.imservice_joins = session.imservice_joins or {};
		session.imservice_joins[jid.bare(stanza.attr.to or "")] = true;
	end
	return stanza;
end

local function outgoing(stanza, session)
	if session.host ~= module.host or type(stanza) ~= "table" or not stanza.name or stanza.attr.xmlns then
		return stanza;
	end
	if stanza.name == "presence" and session.imservice_joins and stanza.attr.from then
		local room = jid.bare(stanza.attr.from);
		if session.imservice_joins[room] then
			if stanza.attr.type == "error" then
				session.imservice_joins[room] = nil;
				if not stanza:get_child("join", MUC) then
					stanza:tag("join", { xmlns = MUC }):up();
				end
			elseif not stanza.attr.type and jid.resource(stanza.attr.from) then
				local x = stanza:get_child("x", common.muc_user_xmlns);
				if x and x:get_child("status") then
					for status in x:childtags("status") do
						if status.attr.code == "110" then session.imservice_joins[room] = nil; end
					end
				end
			end
		end
	end
	if stanza.attr.type == "error" then add_legacy_code(stanza); end
	return stanza;
end

-- Sessions get their filters before they name a host: the filters check it themselves.
local function filter_session(session)
	if session.type == "c2s_unauthed" or session.type == "c2s" then
		filters.add_filter(session, "stanzas/in", incoming, 100);
		filters.add_filter(session, "stanzas/out", outgoing, -100);
	end
end
filters.add_filter_hook(filter_session);
function module.unload()
	filters.remove_filter_hook(filter_session);
	resend.close();
end
