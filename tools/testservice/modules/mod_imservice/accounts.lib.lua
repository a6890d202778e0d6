-- Accounts as the deployment's API server administers them through the administrative routes of
-- rest.lib: which accounts are the administrator's, what an account holds (emptied when the
-- account is taken back or removed, moved when it is renamed), and the end of every stream that
-- authenticated, or began to, with an earlier credential of an account.

local st = require "util.stanza";
local jid_lib = require "util.jid";
local new_id = require "util.id".short;
local lfs = require "lfs";
local usermanager = require "core.usermanager";
local rostermanager = require "core.rostermanager";
local sessionmanager = require "core.sessionmanager";

local common = module:require("common");
local resend = resend; -- loaded once by mod_imservice.lua

local host = module.host;
local hosts, full_sessions = prosody.hosts, prosody.full_sessions;
local c2s_sessions = module:shared("/*/c2s/sessions"); -- every client connection, authenticated or not

local accounts = {};

local function address_of(node)
	return node .. "@" .. host;
end

---------------------------------------------------------------------------------------------
-- Where an account's data is kept, besides the stock modules' stores (roster, privacy, offline).

accounts.records = module:open_store("imservice_users"); -- node -> the REST record
accounts.devices = module:open_store("imservice_devices"); -- device token -> device, with its owner
accounts.chat_files = module:open_store("imservice_chatfiles"); -- file id -> record, with its owner
accounts.chat_file_usage = module:open_store("imservice_chatfile_usage"); -- node -> { bytes }
local administered = module:open_store("imservice_administered"); -- node -> { since }: the administrator's
local credentials = module:open_store("accounts"); -- the password's salted hashes (mod_auth_internal_hashed)
local rosters = module:open_store("roster");
local block_lists = module:open_store("privacy");
local offline_messages = module:open_store("offline", "archive");

local chat_file_dir = prosody.paths.data .. "/imservice_chatfiles";
lfs.mkdir(chat_file_dir);

function accounts.chat_file_path(file_id, thumbnail)
	return chat_file_dir .. "/" .. file_id .. (thumbnail and ".thumb.jpg" or "");
end

---------------------------------------------------------------------------------------------
-- Credentials. Changes are numbered; a stream remembers the number that was current when its
-- authentication began, so that one begun before a change of its account is known for stale.

local changes = 0;
local changed_at = {}; -- node -> the number of its last change

local SASL = "urn:ietf:params:xml:ns:xmpp-sasl";

-- How the streams of an account end, by the reason of the change.
local ENDED = {
	password = { condition = "reset", text = "Password changed" },
	taken_back = { condition = "reset", text = "Account taken back" },
	renamed = { condition = "reset", text = "Account renamed" },
	removed = { condition = "conflict", text = "User removed" },
};

-- Whether the stream authenticated, or began to, as the account before the account's last change.
local function predates_change(session, node)
	local changed = changed_at[node];
	return changed ~= nil and (session.imservice_auth_began or 0) < changed;
end

-- The account's credentials changed, or it was made, taken back, renamed or removed: every stream
-- that authenticated as it ends, bound or not, but `kept` (the stream that changed its own
-- password in band); an authentication or a bind of a stream that predates the change is refused;
-- the account's REST tokens go (rest.lib).
function accounts.credentials_changed(node, why, kept)
	changes = changes + 1;
	changed_at[node] = changes;
	if kept then kept.imservice_auth_began = changes; end
	for _, session in pairs(c2s_sessions) do
		if session ~= kept and session.host == host and session.username == node then
			session:close(ENDED[why]);
		end
	end
	module:fire_event("imservice/credentials-changed", { node = node });
end

module:hook("stanza/" .. SASL .. ":auth", function(event)
	event.origin.imservice_auth_began = changes;
end, 10);

-- A SCRAM exchange checks the client's proof against the credentials read when it began.
module:hook("stanza/" .. SASL .. ":response", function(event)
	local session = event.origin;
	local name = session.sasl_handler and session.sasl_handler.username;
	if name and predates_change(session, name) then
		session.sasl_handler = nil;
		session.send(st.stanza("failure", { xmlns = SASL }):tag("not-authorized"):up()
			:tag("text"):text("The account's credentials changed during the authentication"));
		return true;
	end
end, 10);

module:hook("pre-resource-bind", function(event)
	local session = event.session;
	if predates_change(session, session.username) then
		event.error = { type = "auth", condition = "not-authorized",
			text = "The account's credentials changed after this stream authenticated" };
		return false;
	end
end, 10);

-- The in-band password change.
local function refuse_stale_registration(event)
	local session = event.origin;
	if session.username and predates_change(session, session.username) then
		session.send(st.error_reply(event.stanza, "auth", "not-authorized",
			"The account's credentials changed after this stream authenticated"));
		return true;
	end
end
module:hook("iq/self/jabber:iq:register:query", refuse_stale_registration, 10);
module:hook("iq/host/jabber:iq:register:query", refuse_stale_registration, 10);

module:hook_global("user-password-changed", function(event)
	if event.host ~= host then return; end
	local kept = event.resource and full_sessions[address_of(event.username) .. "/" .. event.resource];
	accounts.credentials_changed(event.username, "password", kept);
end);
module:hook("user-password-reset", function(event) accounts.credentials_changed(event.username, "password"); end);
-- Before the stock server's own close ("Account deleted"): the clients recognise "User removed".
module:hook_global("user-deleted", function(event)
	if event.host == host then accounts.credentials_changed(event.username, "removed"); end
end, 300);
-- Open registration (in band, or REST): nothing of an earlier account of the name acts as the new one.
module:hook("user-registered", function(event) accounts.credentials_changed(event.username, "removed"); end);

---------------------------------------------------------------------------------------------
-- What an account holds besides its password. Each piece is handed over to another account (a
-- rename), or, with none to take it, emptied (a take-back: the account is a new member's; a
-- removal: whoever registers the name next is).

-- The keys of a store, read whole before any of them is written.
local function keys_of(store)
	local keys = {};
	for key in store:users() do keys[#keys + 1] = key; end
	return keys;
end

local function hand_over_keyed(store)
	return function(from, to)
		if to then store:set(to, store:get(from)); end
		store:set(from, nil);
	end
end

-- The items of a store that name their owner (devices by token, chat files by id).
local function owned_by(store, node)
	local found = {};
	for _, key in ipairs(keys_of(store)) do
		local item = store:get(key);
		if type(item) == "table" and item.owner == node then found[key] = item; end
	end
	return found;
end

-- The rosters of the other accounts that name the address (an item, or a waiting request).
local function rosters_naming(address, except)
	local found = {};
	for _, contact in ipairs(keys_of(rosters)) do
		if not except[contact] then
			local roster = rostermanager.load_roster(contact, host);
			if roster[address] or roster[false].pending[address] then found[contact] = roster; end
		end
	end
	return found;
end

-- A rename moves the contacts' items and requests to the new address. A take-back leaves each
-- contact its item without a subscription either way, telling it as a peer's unsubscription does.
local function hand_over_contacts(from, to)
	local address, new_address = address_of(from), to and address_of(to);
	for contact, roster in pairs(rosters_naming(address, { [from] = true, [to or from] = true })) do
		if new_address then
			roster[new_address], roster[address] = roster[address], nil;
			local pending = roster[false].pending;
			pending[new_address], pending[address] = pending[address], nil;
			rostermanager.save_roster(contact, host, roster);
			rostermanager.roster_push(contact, host, address);
			rostermanager.roster_push(contact, host, new_address);
		else
			local ended = {
				unsubscribe = rostermanager.process_inbound_unsubscribe(contact, host, address),
				unsubscribed = rostermanager.process_inbound_subscription_cancellation(contact, host, address),
			};
			for kind, changed in pairs(ended) do
				if changed then
					sessionmanager.send_to_interested_resources(contact, host, st.presence({ from = address, type = kind }));
					rostermanager.roster_push(contact, host, address);
				end
			end
		end
	end
end

local function hand_over_roster(from, to)
	local own = rostermanager.load_roster(from, host);
	local target = to and rostermanager.load_roster(to, host);
	local new_address = to and address_of(to);
	for key, item in pairs(own) do
		if key ~= false then
			if target and key ~= new_address then target[key] = item; end
			own[key] = nil;
		end
	end
	if target then
		for requester, request in pairs(own[false].pending) do
			if requester ~= new_address then target[false].pending[requester] = request; end
		end
		rostermanager.save_roster(to, host, target);
	end
	own[false].pending = {};
	rostermanager.save_roster(from, host, own);
end

-- Its block lists; a rename also moves the items of other accounts' lists that name it, so that
-- whoever blocked it still does.
local function hand_over_block_lists(from, to)
	hand_over_keyed(block_lists)(from, to);
	if not to then return; end
	local address, new_address = address_of(from), address_of(to);
	local user_sessions = hosts[host].sessions;
	for _, owner in ipairs(keys_of(block_lists)) do
		local online = user_sessions[owner] and user_sessions[owner].privacy_lists;
		local lists = online or block_lists:get(owner);
		local renamed = {};
		for name, list in pairs(type(lists) == "table" and lists.lists or {}) do
			for _, item in ipairs(list.items or {}) do
				if item.type == "jid" and item.value and jid_lib.bare(item.value) == address then
					local resource = jid_lib.resource(item.value);
					item.value = new_address .. (resource and "/" .. resource or "");
					renamed[name] = true;
				end
			end
		end
		if next(renamed) then
			block_lists:set(owner, lists);
			-- The owner's clients fetch a pushed list again.
			local user = user_sessions[owner];
			for name in pairs(renamed) do
				for _, session in pairs(user and user.sessions or {}) do
					if session.resource then
						session.send(st.iq({ type = "set", id = new_id() })
							:tag("query", { xmlns = "jabber:iq:privacy" }):tag("list", { name = name }));
					end
				end
			end
		end
	end
end

local function hand_over_offline_messages(from, to)
	if to then
		local stored = {};
		for _, stanza, when, with in offline_messages:find(from) or function() end do
			stored[#stored + 1] = { stanza, when, with };
		end
		for _, message in ipairs(stored) do
			local stanza = message[1];
			local node, domain, resource = jid_lib.split(stanza.attr.to);
			if node == from then stanza.attr.to = jid_lib.join(to, domain, resource); end
			offline_messages:append(to, nil, stanza, message[2], message[3]);
		end
	end
	offline_messages:delete(from);
end

-- A rename gives the new address the affiliation (and its data) in every group. A take-back
-- destroys the groups the account alone owns (their members are told as on any destroy) and
-- ends its affiliation in the others.
local function hand_over_groups(from, to)
	local group_host = hosts[common.group_domain];
	local muc = group_host and group_host.modules.muc;
	if not muc then return; end
	local address, new_address = address_of(from), to and address_of(to);
	local affiliated = {};
	for room in muc.all_rooms() do
		if not room._data.destroyed and room:get_affiliation(address) then affiliated[#affiliated + 1] = room; end
	end
	for _, room in ipairs(affiliated) do
		local affiliation = room:get_affiliation(address);
		if new_address then
			-- The new address first: a group is never without its owner.
			room:set_affiliation(true, new_address, affiliation, nil, room:get_affiliation_data(address));
			room:set_affiliation(true, address, "none");
		elseif affiliation == "owner" and common.is_only_owner(room, address) then
			room:destroy();
		else
			room:set_affiliation(true, address, "none");
		end
	end
end

local function hand_over_devices(from, to)
	for token, device in pairs(owned_by(accounts.devices, from)) do
		device.owner = to;
		accounts.devices:set(token, to and device or nil);
	end
end

-- The files and the quota they count. An upload under way when the account changed is refused
-- at its end (its token is gone).
local function hand_over_chat_files(from, to)
	for file_id, record in pairs(owned_by(accounts.chat_files, from)) do
		if to then
			record.owner = to;
			accounts.chat_files:set(file_id, record);
		else
			os.remove(accounts.chat_file_path(file_id));
			os.remove(accounts.chat_file_path(file_id, true));
			accounts.chat_files:set(file_id, nil);
		end
	end
	hand_over_keyed(accounts.chat_file_usage)(from, to);
end

-- Everything an account holds, in one place: what a take-back empties and a rename moves.
local ACCOUNT_DATA = {
	{ "its roster", hand_over_roster },
	{ "its contacts' roster items and requests of it", hand_over_contacts },
	{ "block lists", hand_over_block_lists },
	{ "offline messages", hand_over_offline_messages },
	{ "groups owned and affiliations", hand_over_groups },
	{ "the REST record", hand_over_keyed(accounts.records) },
	{ "devices", hand_over_devices },
	{ "chat files and their quota", hand_over_chat_files },
	{ "the resend memory of its chats' ids", function(from, to)
		resend.hand_over(address_of(from), to and address_of(to));
	end },
	{ "the administrator's mark", hand_over_keyed(administered) },
};

-- Hands every piece over, each whatever became of the others; nil and what failed when a piece
-- could not be.
local function hand_over(from, to)
	local failed = {};
	for _, piece in ipairs(ACCOUNT_DATA) do
		local ok, err = pcall(piece[2], from, to);
		if not ok then
			module:log("error", "Handing %s of %s over failed: %s", piece[1], from, err);
			failed[#failed + 1] = piece[1] .. ": " .. tostring(err);
		end
	end
	if failed[1] then return nil, table.concat(failed, "; "); end
	return true;
end

-- A removed account (through REST or in band) leaves nothing under its name. After the stock
-- server's own handling (its streams closed, its contacts told by the roster module), before its
-- stores are purged.
module:hook_global("user-deleted", function(event)
	if event.host == host then hand_over(event.username, nil); end
end, 100);

---------------------------------------------------------------------------------------------
-- The administrative routes.

local function mark(node)
	administered:set(node, { since = os.time() });
end

-- The account is a new member's: its streams end, what it holds goes, the password is the given
-- one and the account is the administrator's. Nil and the reason when a piece failed (the password
-- is set all the same: the taker's opens nothing).
local function take_back(node, password)
	accounts.credentials_changed(node, "taken_back");
	local emptied, why = hand_over(node, nil);
	local ok, err = usermanager.set_password(node, password, host, nil);
	if not ok then return nil, err; end
	mark(node);
	module:log("info", "Account %s taken back through the administrative route", node);
	return emptied, why;
end

-- Sets the account's password for the administrator. An absent account is made; `fresh` takes an
-- existing one back whatever it holds; the administrator's own gets the password (its streams end
-- when it differs); one made by open registration that the password opens becomes the
-- administrator's as it stands; any other is taken back. Answers the outcome, or nil and the
-- reason.
function accounts.set_password(node, password, fresh)
	local outcome = { created = false, changed = false, taken_back = false };
	local ok, err = true, nil;
	if not usermanager.user_exists(node, host) then
		ok, err = usermanager.create_user(node, password, host);
		if not ok then return nil, err; end
		-- Nothing that an earlier account of the name left, nor its streams, is the new member's.
		accounts.credentials_changed(node, "removed");
		ok, err = hand_over(node, nil);
		mark(node);
		module:log("info", "Account %s created through the administrative route", node);
		outcome.created = true;
	elseif not fresh and administered:get(node) then
		if not usermanager.test_password(node, host, password) then
			ok, err = usermanager.set_password(node, password, host, nil);
			outcome.changed = true;
		end
	elseif not fresh and usermanager.test_password(node, host, password) then
		mark(node);
	else
		ok, err = take_back(node, password);
		outcome.changed, outcome.taken_back = true, true;
	end
	if not ok then return nil, err; end
	return outcome;
end

-- Moves the account whole to the name `to` (an account already there is taken back first); the
-- old name is left with nothing. Answers whether an account was taken back, or nil and the reason.
function accounts.rename(from, to)
	accounts.credentials_changed(from, "renamed");
	accounts.credentials_changed(to, "taken_back");
	local taken_back = usermanager.user_exists(to, host);
	local emptied, why = true, nil;
	if taken_back then
		emptied, why = hand_over(to, nil);
		module:log("info", "Account %s taken back through the administrative route, for %s", to, from);
	end
	local ok, err = credentials:set(to, credentials:get(from));
	if not ok then return nil, err; end
	local moved, failure = hand_over(from, to);
	-- What could not move stays under the old name rather than go with it.
	if not moved then return nil, failure; end
	usermanager.delete_user(from, host);
	module:log("info", "Account %s renamed %s through the administrative route", from, to);
	if not emptied then return nil, why; end
	return { taken_back = taken_back };
end

return accounts;
